#include "protocol/rtsp/MulticastDescribe.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace vexa::rtsp {
namespace {

using Action = MulticastReadAction;

std::string answer(std::string_view body, std::string_view status = "200 OK") {
  return "RTSP/1.0 " + std::string(status) +
         "\r\nCSeq: 0\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" +
         std::string(body);
}

// A camera of this family: the group in the video section, no video rtpmap.
const std::string kVideoBody =
    "v=0\r\no=- 1 1 IN IP4 192.0.2.10\r\ns=Camera\r\nt=0 0\r\n"
    "m=video 5000 RTP/AVP 99\r\nc=IN IP4 239.0.0.5/16\r\na=framerate:30.0\r\n";
const std::string kAudioBody =
    "v=0\r\ns=Camera\r\nm=audio 5004 RTP/AVP 0\r\nc=IN IP4 239.0.0.5/16\r\na=control:audio\r\n";
const std::string kH264Video =
    "m=video 5000 RTP/AVP 99\r\na=rtpmap:99 H264/90000\r\nc=IN IP4 239.0.0.5/16\r\n"
    "a=framerate:30.0\r\n";
const std::string kPcmuAudio =
    "m=audio 5004 RTP/AVP 0\r\na=rtpmap:0 PCMU/8000\r\na=control:audio\r\n";

// Every action the reading answers while text arrives in reads of `cut` bytes.
std::vector<Action> feed(MulticastDescribeReading& reading, std::string_view text, size_t cut) {
  std::vector<Action> actions;
  for (size_t at = 0; at < text.size(); at += cut)
    actions.push_back(reading.onReceived(text.substr(at, cut)));
  return actions;
}

TEST(MulticastDescribe, RequestsGoByteForByteWithTheFixedAudioPathAndBasicCredentials) {
  StreamConfig config;
  config.host = "10.0.0.5";
  config.path = "/mpeg4/media.amp";
  EXPECT_EQ(multicastVideoDescribe(config),
            "DESCRIBE rtsp://10.0.0.5/mpeg4/media.amp RTSP/1.0\r\nCSeq: 0\r\n"
            "Accept: application/sdp\r\nUser-Agent: Halvorin V.2008-02-25\r\n\r\n");
  EXPECT_EQ(multicastAudioDescribe(config),
            "DESCRIBE rtsp://10.0.0.5/audio RTSP/1.0\r\nCSeq: 1\r\n"
            "Accept: application/sdp\r\nUser-Agent: Halvorin V.2008-02-25\r\n\r\n");
  config.userName = "Aladdin";
  config.password = "open sesame";
  config.rtspPort = 8554;
  EXPECT_EQ(multicastAudioDescribe(config),
            "DESCRIBE rtsp://10.0.0.5:8554/audio RTSP/1.0\r\n"
            "Authorization: Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==\r\nCSeq: 1\r\n"
            "Accept: application/sdp\r\nUser-Agent: Halvorin V.2008-02-25\r\n\r\n");
}

TEST(MulticastDescribe, BothAnswersCutAtEveryByteGiveTheSameDescription) {
  const std::string video = answer(kVideoBody);
  const std::string audio = answer(kAudioBody);
  for (size_t cut = 1; cut <= audio.size() + 1; ++cut) {
    MulticastDescribeReading reading(IPCAMERA_VIDEO_MODEL_MULTICAST_H264);
    std::vector<Action> actions = feed(reading, video, cut);
    EXPECT_EQ(actions.back(), Action::kSendAudioDescribe) << cut;
    EXPECT_EQ(size_t(std::count(actions.begin(), actions.end(), Action::kWait)),
              actions.size() - 1);
    actions = feed(reading, audio, cut);
    EXPECT_EQ(actions.back(), Action::kFinish) << cut;
    ASSERT_EQ(reading.descriptionText(), kH264Video + kPcmuAudio) << cut;
  }
}

TEST(MulticastDescribe, TheLowerCaseLengthSpellingIsMeasuredFirst) {
  // An answer measured as having no body would be taken before its description arrived.
  const std::string video = "RTSP/1.0 200 OK\r\nContent-Length: 0\r\nContent-length: " +
                            std::to_string(kVideoBody.size()) + "\r\n\r\n" + kVideoBody;
  MulticastDescribeReading reading(IPCAMERA_VIDEO_MODEL_MULTICAST_H264);
  EXPECT_EQ(reading.onReceived(std::string_view(video).substr(0, video.size() - 1)), Action::kWait);
  EXPECT_EQ(reading.onReceived(video.substr(video.size() - 1)), Action::kSendAudioDescribe);
  EXPECT_EQ(reading.descriptionText(), kH264Video);
}

TEST(MulticastDescribe, KeepsTheMediaSectionsWithTheRtpmapsTheCameraLeavesOut) {
  const struct {
    uint32_t model;
    std::string videoBody, audioPayloadTypes, expected;
  } cases[] = {
      {IPCAMERA_VIDEO_MODEL_MULTICAST_JPEG, "v=0\r\nm=video 5000 RTP/AVP 26\r\na=x\r\n", "0",
       "m=video 5000 RTP/AVP 26\r\na=rtpmap:26 JPEG/90000\r\na=x\r\n"
       "m=audio 5004 RTP/AVP 0\r\na=rtpmap:0 PCMU/8000\r\na=control:a\r\n"},
      {IPCAMERA_VIDEO_MODEL_MULTICAST_MPEG4, "m=video 5000 RTP/AVP 96", "8",
       "m=video 5000 RTP/AVP 96\r\na=rtpmap:96 MP4V-ES/90000\r\n"
       "m=audio 5004 RTP/AVP 8\r\na=rtpmap:8 PCMA/8000\r\na=control:a\r\n"},
      // a session-level group travels with the section; "\n" alone ends lines too
      {IPCAMERA_VIDEO_MODEL_MULTICAST_H264_2, "c=IN IP4 239.1.2.3/1\nm=video 5000 RTP/AVP 96\n",
       "97",
       "c=IN IP4 239.1.2.3/1\r\nm=video 5000 RTP/AVP 96\r\na=rtpmap:99 H264/90000\r\n"
       "m=audio 5004 RTP/AVP 97\r\na=control:a\r\n"},
      // no video section: on to the audio all the same
      {IPCAMERA_VIDEO_MODEL_MULTICAST_H264, "v=0\r\n", "0 8",
       "m=audio 5004 RTP/AVP 0 8\r\na=control:a\r\n"},
  };
  for (const auto& c : cases) {
    MulticastDescribeReading reading(c.model);
    EXPECT_EQ(reading.onReceived(answer(c.videoBody)), Action::kSendAudioDescribe);
    // The audio answer's group line goes: the video's group serves both.
    EXPECT_EQ(reading.onReceived(answer("m=audio 5004 RTP/AVP " + c.audioPayloadTypes +
                                        "\r\nc=IN IP4 239.0.0.5/16\r\na=control:a\r\n")),
              Action::kFinish);
    EXPECT_EQ(reading.descriptionText(), c.expected) << c.model;
  }
}

TEST(MulticastDescribe, RefusedOrOversizedAnswersStopTheVideoOrFinishWithIt) {
  const std::string huge = "RTSP/1.0 200 OK\r\nContent-Length: 100000\r\n\r\n";
  for (const std::string& audioAnswer :
       {answer("m=audio 5004 RTP/AVP 0\r\n", "404 Not Found"), huge}) {
    MulticastDescribeReading reading(IPCAMERA_VIDEO_MODEL_MULTICAST_H264);
    reading.onReceived(answer(kVideoBody));
    EXPECT_EQ(reading.onReceived(audioAnswer), Action::kFinish);
    EXPECT_EQ(reading.step(), MulticastDescribeStep::kDone);
    EXPECT_EQ(reading.descriptionText(), kH264Video);
  }
  MulticastDescribeReading refused(IPCAMERA_VIDEO_MODEL_MULTICAST_H264);
  EXPECT_EQ(refused.onReceived(answer(kVideoBody, "401 Unauthorized")), Action::kAuthenticate);
  EXPECT_EQ(refused.challenge().rfind("RTSP/1.0 401 Unauthorized\r\n", 0), 0u);
  EXPECT_EQ(refused.refuseAnswer(), Action::kWait);                  // no credentials for it
  EXPECT_EQ(refused.onReceived(answer(kVideoBody)), Action::kWait);  // silent until Stop
  EXPECT_EQ(refused.step(), MulticastDescribeStep::kVideo);
  MulticastDescribeReading oversized(IPCAMERA_VIDEO_MODEL_MULTICAST_H264);
  EXPECT_EQ(oversized.onReceived(huge), Action::kGiveUp);
  MulticastDescribeReading endless(IPCAMERA_VIDEO_MODEL_MULTICAST_H264);
  EXPECT_EQ(endless.onReceived(std::string(kMaxMulticastAnswerBytes, 'x')), Action::kWait);
  EXPECT_EQ(endless.onReceived("x"), Action::kGiveUp);  // a head that never ends
}

}  // namespace
}  // namespace vexa::rtsp
