#include "control/StreamAddress.h"

#include <algorithm>
#include <array>
#include <cctype>

#include "common/DebugTrace.h"
#include "common/TextFields.h"
#include "common/UrlParts.h"

namespace vexa {

namespace {

constexpr std::string_view kMjpegStreamName = "jpeg";

// Default path by model; models without a handler use "/".
constexpr std::array<std::string_view, kVideoModelCount> kDefaultPaths = {
    "/jpeg", "/mpeg4", "/",     "/",    "/jpeg",  "/mpeg4",  "/jpeg",   "/mpeg4",   "/jpeg",
    "/mpeg4", "/h264", "/",     "/h264", "/h264", "/h264", "/h264_2", "/",        "/h264_2",
    "/h264_2", "/h264_2"};

bool hasLetter(std::string_view text) {
  return std::any_of(text.begin(), text.end(),
                     [](char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; });
}

}  // namespace

std::string defaultStreamPath(uint32_t model) {
  return std::string(model < kDefaultPaths.size() ? kDefaultPaths[model] : "/");
}

bool playAccepts(int32_t model) {
  constexpr uint32_t kUnplayable = 1u << 3 | 1u << 11 | 1u << 16;
  return model >= 0 && uint32_t(model) < kVideoModelCount && !modelBit(uint32_t(model), kUnplayable);
}

bool hasSoundSwitch(uint32_t model) {
  constexpr uint32_t kSilent = 1u << IPCAMERA_VIDEO_MODEL_HTTP_MJPEG | 1u << 3 | 1u << 11;
  return model < kVideoModelCount && !modelBit(model, kSilent);
}

std::string streamNameFor(uint32_t model, std::string_view path) {
  if (model == IPCAMERA_VIDEO_MODEL_HTTP_MJPEG) return std::string(kMjpegStreamName);
  const size_t first = path.find_first_not_of('/');
  return first == std::string_view::npos ? std::string() : std::string(path.substr(first));
}

void applyStreamAddress(std::string_view url, StreamConfig& config, const HostResolver& resolve) {
  const UrlParts parts = splitUrl(url);
  if (parts.port) {
    config.httpPort = *parts.port;
    config.rtspPort = *parts.port;
  }
  // Credentials written in the address ("rtsp://admin:secret@camera/h264") are the camera's; the
  // requests carry them as authorisation, never in their URLs.
  if (parts.user) {
    config.userName = *parts.user;
    config.password = parts.password;
  }

  std::string host = parts.host;
  if (!host.empty() && host.back() == '.') host.pop_back();
  if (hasLetter(host) && !isIpv6Literal(host)) {
    if (!host.empty() && host.back() == '\n') host.pop_back();
    const std::string address = resolve ? resolve(host) : std::string();
    if (address.empty()) {
      DebugTrace("address: cannot resolve '%s'; the handler will try again", host.c_str());
    } else {
      host = address;
    }
  }
  config.host = host;

  config.path = parts.path.size() <= 1 ? defaultStreamPath(config.model) : parts.path;
}

}  // namespace vexa
