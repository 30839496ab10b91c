#include "protocol/auth/Authenticator.h"

#include <gtest/gtest.h>

#include <array>

#include "common/TextFields.h"

namespace vexa::auth {
namespace {

using Verdict = Authenticator::Verdict;

const std::string kRfc2617 =
    "Digest realm=\"testrealm@host.com\", qop=\"auth,auth-int\", "
    "nonce=\"dcd98b7102dd2f0e8b11d0f600bfb0c093\", opaque=\"5ccc069c403ebaf9f0171e9517f40e41\"";
const std::string kRfc7616 =
    "Digest realm=\"http-auth@example.org\", qop=\"auth, auth-int\", "
    "nonce=\"7ypf/xlj9XXwfDPEoM4URrv/xwf94BcCAzFZH4GiTo0v\", "
    "opaque=\"FQhe/qaU925kfnzjCev0ciny7QMkPqMAFRtzCUYo5tdS\", algorithm=";
constexpr const char* kRfc7616Cnonce = "f2/wE4q74E6zIJEtWaHKaf5wv/H5QzzpXusqGemxURZJ";

// A 401 head with one challenge header per line of the argument.
std::string unauthorized(std::string_view challenges) {
  std::string head = "RTSP/1.0 401 Unauthorized\r\nCSeq: 3\r\n";
  for (size_t from = 0; from < challenges.size();) {
    const size_t end = std::min(challenges.find('\n', from), challenges.size());
    head += "WWW-Authenticate: " + std::string(challenges.substr(from, end - from)) + "\r\n";
    from = end + 1;
  }
  return head + "\r\n";
}

// The Authorization line for the requests-th GET /dir/index.html after one 401.
std::string answerTo(std::string_view challenge, std::string password = "Circle Of Life",
                     std::string cnonce = "0a4f113b", int requests = 1) {
  Authenticator authenticator({"Mufasa", std::move(password)}, [cnonce] { return cnonce; });
  if (authenticator.onUnauthorized(unauthorized(challenge)) != Verdict::kRetry) return "refused";
  std::string line;
  for (int i = 0; i < requests; ++i)
    line = authenticator.authorizationLine("GET", "/dir/index.html");
  return line;
}

// A parameter's value in an Authorization line, unquoted (values without commas only).
std::string param(const std::string& line, const std::string& name) {
  std::string value(trimBlanks(extractField(line + ",", " " + name + "=", '=', ',')));
  if (value.size() >= 2 && value.front() == '"') value = value.substr(1, value.size() - 2);
  return value;
}

TEST(DigestAuthenticator, ComputesPublishedAndIndependentlyComputedResponses) {
  const struct {
    std::string challenge;
    const char* password;
    const char* cnonce;
    int requests;
    const char* response;
  } kCases[] = {
      {kRfc2617, "Circle Of Life", "0a4f113b", 1, "6629fae49393a05397450978507c4ef1"},
      {kRfc7616 + "MD5", "Circle of Life", kRfc7616Cnonce, 1, "8ca523f5e9506fed4657c9700eebdbec"},
      // The rest computed with Python's hashlib from the same inputs.
      {kRfc2617 + ", algorithm=MD5-sess", "Circle Of Life", "0a4f113b", 2,
       "d16df0df0d92cef8935129145e21b5e1"},
      {kRfc2617 + ", algorithm=SHA-256-sess", "Circle Of Life", "0a4f113b", 1,
       "b8822e12417cb7750f4e2b8515f0dcf25b7dd26993e80bee1426201446a7f59b"},
      {"Digest realm=\"testrealm@host.com\", nonce=\"dcd98b7102dd2f0e8b11d0f600bfb0c093\"",
       "Circle Of Life", "0a4f113b", 1, "670fd8c2df070c60b045671b8b24ff02"},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(param(answerTo(c.challenge, c.password, c.cnonce, c.requests), "response"),
              c.response)
        << c.challenge;
  }
  EXPECT_EQ(answerTo(kRfc7616 + "SHA-256", "Circle of Life", kRfc7616Cnonce),
            "Authorization: Digest username=\"Mufasa\", realm=\"http-auth@example.org\", "
            "nonce=\"7ypf/xlj9XXwfDPEoM4URrv/xwf94BcCAzFZH4GiTo0v\", uri=\"/dir/index.html\", "
            "response=\"753927fa0e85d155564e2e272a28d1802ca10daf4496794697cf8db5856cb6c1\", "
            "algorithm=SHA-256, cnonce=\"f2/wE4q74E6zIJEtWaHKaf5wv/H5QzzpXusqGemxURZJ\", "
            "opaque=\"FQhe/qaU925kfnzjCev0ciny7QMkPqMAFRtzCUYo5tdS\", qop=auth, nc=00000001\r\n");
}

TEST(DigestAuthenticator, CountsPerNonceAndDrawsAFreshCnonceForANewOne) {
  // Per request: the nonce of a 401 just before it (after an accepted answer), then nc and cnonce.
  const std::vector<std::array<const char*, 2>> kSteps = {
      {"n1", "00000001 c1"},
      {"", "00000002 c1"},
      {"", "00000003 c1"},
      {"n1", "00000004 c1"},  // the same nonce again counts on
      {"n2", "00000001 c2"}};
  Authenticator authenticator({"u", "p"}, [n = 0]() mutable { return "c" + std::to_string(++n); });
  for (const auto& [nonce, expected] : kSteps) {
    if (*nonce != '\0') {
      authenticator.onAnswered();
      ASSERT_EQ(authenticator.onUnauthorized(
                    unauthorized(std::string("Digest qop=auth, nonce=") + nonce)),
                Verdict::kRetry);
    }
    const std::string line = authenticator.authorizationLine("PLAY", "rtsp://h/x");
    EXPECT_EQ(param(line, "nc") + " " + param(line, "cnonce"), expected) << line;
  }
}

TEST(Authenticator, InsertsTheLineAfterTheRequestLineOnlyOnceAChallengeWasAccepted) {
  const std::string request = "DESCRIBE rtsp://h:8554/x RTSP/1.0\r\nCSeq: 2\r\n\r\n";
  const struct {
    Credentials credentials;
    const char* challenge;
    const char* line;
  } kCases[] = {
      {{"Aladdin", "open sesame"},
       "Basic realm=cam",
       "Authorization: Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==\r\n"},
      // Method and URI from the request line; the response as GStreamer's RTSP library computes it.
      {{"u", "p"},
       "Digest realm=r, nonce=n",
       "Authorization: Digest username=\"u\", realm=\"r\", nonce=\"n\", "
       "uri=\"rtsp://h:8554/x\", response=\"e2a7d1f4625cc232fc0e87cebf301885\"\r\n"},
      // Quotes and backslashes escaped; control characters never reach the wire.
      {{"x\\y\r\nZ: 1", "p"},
       "Digest realm=\"a\\\"b\", nonce=n",
       "Authorization: Digest username=\"x\\\\yZ: 1\", realm=\"a\\\"b\", nonce=\"n\", "
       "uri=\"rtsp://h:8554/x\", response=\"deb551d691119c4cd8e2de814d3b499c\"\r\n"},
  };
  for (const auto& c : kCases) {
    Authenticator authenticator(c.credentials);
    EXPECT_EQ(authenticator.authorize(request), request);
    ASSERT_EQ(authenticator.onUnauthorized(unauthorized(c.challenge)), Verdict::kRetry);
    EXPECT_EQ(authenticator.authorize(request),
              "DESCRIBE rtsp://h:8554/x RTSP/1.0\r\n" + std::string(c.line) + "CSeq: 2\r\n\r\n");
  }
}

// A challenge with count parameters in all: scheme, then "nonce=d" and p2=v ... (Basic: all p).
std::string withParameters(std::string_view scheme, size_t count) {
  std::string challenge = std::string(scheme) + (scheme == "Digest" ? " nonce=d" : " p1=v");
  for (size_t i = 2; i <= count; ++i) challenge += ", p" + std::to_string(i) + "=v";
  return challenge;
}

TEST(Authenticator, ChoosesTheFirstUsableDigestThenBasicElseSaysWhatIsUnsupported) {
  const std::string bigNonce = "Digest nonce=" + std::string(kMaxNonceBytes + 1, 'n');
  const struct {
    std::string challenges;  // one header per line
    std::string outcome;     // scheme and nonce of the answer, or the refusal
  } kCases[] = {
      {"Basic realm=r\nDigest realm=r, nonce=d", "Digest d"},
      {"Digest realm=r, nonce=d, Basic realm=r", "Digest d"},
      {"Digest nonce=a, qop=auth-int\nDigest nonce=b, algorithm=sha-256, qop=auth", "Digest b"},
      {"Digest realm=r, nonce=d, algorithm=SHA-512-256, Basic realm=r", "Basic "},
      {"Negotiate abc==, Digest realm=r, qop=auth, Basic realm=r", "Basic "},
      {"Digest nonce=a, algorithm=SHA-512-256",
       "unsupported authentication: Digest algorithm SHA-512-256"},
      {"Negotiate abc\nDigest nonce=a, qop=\"auth-int\"", "unsupported authentication: auth-int"},
      {"Negotiate abc", "unsupported authentication: Negotiate"},
      {"", "unsupported authentication: no challenge offered"},
      // Caps: too many parameters or too long a nonce, Digest or Basic alike.
      {withParameters("Digest", kMaxChallengeParameters), "Digest d"},
      {withParameters("Digest", kMaxChallengeParameters + 1),
       "unsupported authentication: Digest with 33 parameters"},
      {withParameters("Basic", kMaxChallengeParameters + 1),
       "unsupported authentication: Basic with 33 parameters"},
      {bigNonce, "unsupported authentication: Digest nonce of 1025 bytes"},
      {bigNonce + "\nBasic realm=r", "Basic "},
  };
  for (const auto& c : kCases) {
    Authenticator authenticator({"u", "p"});
    const bool retry = authenticator.onUnauthorized(unauthorized(c.challenges)) == Verdict::kRetry;
    const std::string line = authenticator.authorizationLine("GET", "/");
    EXPECT_EQ(retry ? line.substr(15, line.find(' ', 15) - 14) + param(line, "nonce")
                    : authenticator.refusal(),
              c.outcome)
        << c.challenges;
  }
  EXPECT_EQ(param(answerTo("Digest realm=r, nonce=b, algorithm=sha-256"), "algorithm"),
            "sha-256");  // echoed as written
}

TEST(Authenticator, NeverRetriesTwiceButForOneStaleNonce) {
  constexpr const char* kAnswered = "(answered)";
  constexpr const char* kNewCredentials = "(new credentials)";
  const struct {
    Credentials credentials;
    std::vector<const char*> events;  // a 401's challenges or one of the above
    const char* verdicts;             // r: retry, x: refused
  } kCases[] = {
      {{"u", "p"}, {"Digest nonce=a", "Digest nonce=b"}, "rx"},
      {{"u", "p"},
       {"Digest nonce=a", "Digest nonce=b, stale=true", "Digest nonce=c, stale=TRUE"},
       "rrx"},
      {{"u", "p"}, {"Digest nonce=a", kAnswered, "Digest nonce=b", "Digest nonce=c"}, "rrx"},
      {{"u", "p"}, {"Basic realm=r", "Basic realm=r", kNewCredentials, "Basic realm=r"}, "rxr"},
      {{}, {"Basic realm=r"}, "x"},
  };
  for (const auto& c : kCases) {
    Authenticator authenticator(c.credentials);
    std::string verdicts;
    for (const std::string_view event : c.events) {
      if (event == kAnswered) {
        authenticator.onAnswered();
      } else if (event == kNewCredentials) {
        authenticator.setCredentials({"v", "q"});
      } else {
        const bool retry = authenticator.onUnauthorized(unauthorized(event)) == Verdict::kRetry;
        verdicts += retry ? 'r' : 'x';
        authenticator.authorize("OPTIONS * RTSP/1.0\r\n\r\n");
      }
    }
    EXPECT_EQ(verdicts, c.verdicts) << c.events.front();
    EXPECT_EQ(authenticator.refusal(), "authentication refused") << c.events.front();
  }
}

}  // namespace
}  // namespace vexa::auth
