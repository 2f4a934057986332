/*
 * Exercises the CDDB client against a local test server that replays canned HTTP replies and
 * records every request it gets. The tests check the exact GET lines of query and read, how each
 * reply code fills or empties the results, and how xmcd records parse or fail. They also cover how
 * time-outs, size limits, cancel, connect deadlines and transport errors show up. Query never
 * throws and reports a failure only through GetLastError, while Read throws a CCDDBException whose
 * code ReadCode extracts. Each test builds its own server and client, so no state carries over
 * between them.
 */
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cerrno>
#include <climits>
#include <thread>

#include "platform/net/CDDB.h"
#include "platform/net/CDDBSocket.h"
#include "tests/drives/CddbTestServer.h"

using namespace drivetest;

namespace {

// Points a server entry at the test server's port on the given host, using the /dblookup path that
// the expected request lines contain.
CCDDBServer Local(const CddbTestServer& s, const std::string& host = "127.0.0.1") {
  CCDDBServer server;
  server.host = host;
  server.port = s.Port();
  server.path = "/dblookup";
  return server;
}

// Builds a client with fixed user and host names; they appear in every expected hello part.
CCDDB Client() {
  CCDDB c;
  c.SetUser("jdoe");
  c.SetHostname("PC1");
  return c;
}

// Tracks at 0:02, 3:10 and 6:40, lead-out at 10:00.
const std::vector<CCDDBTrackPosition> kPositions = {{0, 2, 0}, {3, 10, 0}, {6, 40, 0}, {10, 0, 0}};

TEST(CddbClient, QuerySendsTheRequestLineAndTakesAMatchFromA200) {
  // The final true keeps the server's connection open after it replies, so the reply has to end at
  // its status line.
  CddbTestServer server({{HttpReply("200 rock 7a0b1c0d Brand / DISC-01\r\n"), 0, 0, false, true}});
  ASSERT_TRUE(server.Listening());
  CCDDB c = Client();
  c.SetTimeouts(5000, 5000);
  std::vector<CCDDBQueryResult> results;
  c.Query(Local(server), 0x10025603, kPositions, results);
  // The server kept the connection open: the reply ended with its status line, not a time-out.
  EXPECT_EQ(c.GetLastError(), 0);
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0].category, "rock");
  EXPECT_EQ(results[0].discId, 0x7A0B1C0Du);
  EXPECT_EQ(results[0].artist, "Brand");
  EXPECT_EQ(results[0].title, "DISC-01");
  ASSERT_EQ(server.Requests().size(), 1u);
  // Offsets are frames at 75 per second: 0:02 is 150, 3:10 is 190 × 75 = 14250 and 6:40 is 400 ×
  // 75 = 30000. The last position, 10:00, goes out as the 600 s disc length, and 3 is the track
  // count.
  EXPECT_EQ(server.Requests()[0],
            "GET /dblookup?cmd=cddb+query+10025603+3+150+14250+30000+600&hello=jdoe+PC1+MfcCDDB+1.28&proto=5 "
            "HTTP/1.0\r\nHost: 127.0.0.1:" +
                std::to_string(server.Port()) + "\r\n\r\n");
}

TEST(CddbClient, QueryReplies) {
  struct Case {
    const char* name;
    std::string body;
    std::vector<std::string> expected;  // category|id|artist|title
  };
  // In the 210 list, the "Rock" and "../etc" lines are dropped. A title with no " / " gives an
  // empty artist and keeps its trailing space, while "AC/DC / Back In Black" splits at " / ". In
  // the 211 list, "zz" is no hex ID, and "Brand/DISC-02" splits at its bare slash.
  const std::vector<Case> cases = {
      {"202 no match", "202 No match for disc ID 10025603.\r\n", {}},
      {"210 exact matches",
       "210 Found exact matches, list follows (until terminating `.')\r\n"
       "misc 10025603 AC/DC / Back In Black\r\n"
       "Rock 10025603 Upper / Case\r\n"
       "data 10025603 NoSlashHere \r\n"
       "../etc 1 a / b\r\n"
       ".\r\n",
       {"misc|10025603|AC/DC|Back In Black", "data|10025603||NoSlashHere "}},
      {"211 inexact matches, LF only",
       "211 Found inexact matches, list follows (until terminating `.')\n"
       "soundtrack 7a0b1c0d Brand/DISC-02\n"
       "folk zz Not / Hex\n"
       ".\n",
       {"soundtrack|7a0b1c0d|Brand|DISC-02"}},
      {"403 other code", "403 Database entry is corrupt.\r\n", {}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    CddbTestServer server({{HttpReply(k.body), 0, 0, false, true}});
    CCDDB c = Client();
    c.SetTimeouts(5000, 5000);
    std::vector<CCDDBQueryResult> results;
    c.Query(Local(server), 0x10025603, kPositions, results);
    EXPECT_EQ(c.GetLastError(), 0);
    std::vector<std::string> got;
    for (const CCDDBQueryResult& r : results) {
      char id[16];
      // Prints the ID as eight lowercase hex digits so it can be compared with the reply text.
      std::snprintf(id, sizeof id, "%08x", r.discId);
      got.push_back(r.category + "|" + id + "|" + r.artist + "|" + r.title);
    }
    EXPECT_EQ(got, k.expected);
  }
}

TEST(CddbClient, ReadSendsTheRequestLineAndFillsTheRecord) {
  // Records with CRLF and with bare LF line ends must parse the same way.
  for (const std::string eol : {"\r\n", "\n"}) {
    SCOPED_TRACE(eol.size());
    CddbTestServer server({{ReadReplyOf(XmcdRecord(eol), eol), 0, 0, false, true}});
    CCDDB c = Client();
    c.SetTimeouts(5000, 5000);
    CCDDBDiscRecord r;
    c.Read(Local(server), 0x10025603, "karaoke", r);
    EXPECT_EQ(server.Requests().at(0),
              "GET /dblookup?cmd=cddb+read+karaoke+10025603&hello=jdoe+PC1+MfcCDDB+1.28&proto=5 HTTP/1.0\r\nHost: "
              "127.0.0.1:" +
                  std::to_string(server.Port()) + "\r\n\r\n");
    // Offsets, disc length and submitter come from the record's comment lines; the submitter line
    // splits into name, version and comment.
    EXPECT_EQ(r.trackOffsets, (std::vector<int>{150, 14250, 30000}));
    EXPECT_EQ(r.discLength, 600);
    EXPECT_EQ(r.revision, 3);
    EXPECT_EQ(r.submittedVia, "KaraokeMaker");
    EXPECT_EQ(r.clientVersion, "2.0");
    EXPECT_EQ(r.clientComment, "beta");
    EXPECT_EQ(r.discId, 0x10025603u);
    EXPECT_EQ(r.artist, "SoundBrand");
    EXPECT_EQ(r.title, "SB1234-05");
    EXPECT_EQ(r.trackTitles,
              (std::vector<std::string>{"Singer One / First Song", "A title split over two lines", "Tab\there\nand \\ slash"}));
    EXPECT_EQ(r.extendedTrackData.size(), 3u);
    // PLAYORDER=2,0,1 is read as numbers.
    EXPECT_EQ(r.playOrder, (std::vector<int>{2, 0, 1}));
    EXPECT_EQ(r.year, 1999);
    EXPECT_EQ(r.genre, "Karaoke");
  }
}

TEST(CddbClient, ReadOfAnotherIdKeepsTheRequestedOne) {
  CddbTestServer server({{ReadReplyOf(XmcdRecord()), 0, 0, false, false}});
  CCDDB c = Client();
  CCDDBDiscRecord r;
  c.Read(Local(server), 0x0badcafe, "karaoke", r);
  // The record's DISCID line names other IDs, yet the ID that was asked for is kept.
  EXPECT_EQ(r.discId, 0x0BADCAFEu);
}

// The code of the exception a read throws, 0 when it throws none.
uint32_t ReadCode(CCDDB& c, const CCDDBServer& server, const std::string& category = "karaoke") {
  CCDDBDiscRecord r;
  try {
    c.Read(server, 0x10025603, category, r);
  } catch (const CCDDBException& e) {
    return e.GetCode();
  }
  return 0;
}

// Serves the one reply and reads it with the given client, or a fresh one, so the caller can
// inspect that client's last error afterwards.
uint32_t ReadFailure(const CannedReply& reply, CCDDB* client = nullptr) {
  CddbTestServer server({reply});
  CCDDB local = Client();
  return ReadCode(client ? *client : local, Local(server));
}
// A plain string becomes the whole reply, with the other CannedReply fields left at their
// defaults.
uint32_t ReadFailure(const std::string& reply, CCDDB* client = nullptr) { return ReadFailure(CannedReply{reply}, client); }

// Removes the first occurrence of line and the two bytes after it, meant as its CRLF. The text is
// unchanged when line is absent.
std::string Without(std::string text, const std::string& line) {
  const size_t at = text.find(line);
  return at == std::string::npos ? text : text.erase(at, line.size() + 2);
}

TEST(CddbClient, RecordsThatLackAPartFailToParse) {
  const std::string x = XmcdRecord();
  // Each case removes or breaks one required part. Without EXTT2 the title and EXTT counts
  // disagree. A seven-digit DISCID is too short, and track indices above 127 or past 32 bits are
  // refused.
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"counts disagree", Without(x, "EXTT2=")},
      {"no xmcd mark", Without(x, "# xmcd")},
      {"no offsets", Without(Without(Without(x, "#\t150"), "#\t14250"), "#\t30000")},
      {"no disc length", Without(x, "# Disc length: 600 seconds")},
      {"no submitter", Without(x, "# Submitted via: KaraokeMaker 2.0 beta")},
      {"short DISCID", Without(x, "DISCID=10025603,10025604") + "DISCID=1002560\r\n"},
      {"no DTITLE", Without(x, "DTITLE=SoundBrand / SB1234-05")},
      {"track index past 127", x + "TTITLE128=x\r\nEXTT128=\r\n"},
      {"track index past 32 bits", x + "TTITLE4294967296=x\r\n"},
  };
  for (const auto& [name, text] : cases) {
    SCOPED_TRACE(name);
    EXPECT_EQ(ReadFailure(ReadReplyOf(text)), CCDDBException::kParseFailed);
  }
  // The highest track index is taken.
  CCDDBDiscRecord r;
  // Index 127 is the highest taken, so the record holds 128 titles.
  ASSERT_TRUE(CCDDB::ParseXmcd(x + "TTITLE127=last\r\nEXTT127=\r\n", r));
  EXPECT_EQ(r.trackTitles.size(), 128u);
  EXPECT_EQ(r.trackTitles[127], "last");
}

TEST(CddbClient, DiscTitleWithoutSeparatorIsArtistAndTitle) {
  CCDDBDiscRecord r;
  std::string x = XmcdRecord();
  // 22 is the length of "SoundBrand / SB1234-05": 10 + 3 + 9 characters.
  x.replace(x.find("SoundBrand / SB1234-05"), 22, "AC/DC Live");
  ASSERT_TRUE(CCDDB::ParseXmcd(x, r));
  EXPECT_EQ(r.artist, "AC/DC Live");
  EXPECT_EQ(r.title, "AC/DC Live");
}

TEST(CddbClient, NumbersPastAnIntAreHeldAtItsEndsNotWrapped) {
  // 2^32 + 1 reads as 1 when wrapped into an int: a record's numbers must not turn small.
  const std::string wraps = "4294967297", huge(40, '9');
  std::string x = XmcdRecord();
  // Every oversized number is clamped, never wrapped. Too large gives INT_MAX and too negative
  // gives -INT_MAX, not INT_MIN.
  x.replace(x.find("600 seconds"), 3, wraps);
  x.replace(x.find("Revision: 3"), 11, "Revision: -" + huge);
  x.replace(x.find("DYEAR=1999"), 10, "DYEAR=" + huge);
  x.replace(x.find("PLAYORDER=2,0,1"), 15, "PLAYORDER=" + wraps + ",1");
  // Only the second offset overflows, so only trackOffsets[1] becomes INT_MAX.
  x.replace(x.find("#\t14250"), 7, "#\t" + wraps);
  CCDDBDiscRecord r;
  ASSERT_TRUE(CCDDB::ParseXmcd(x, r));
  EXPECT_EQ(r.discLength, INT_MAX);
  EXPECT_EQ(r.revision, -INT_MAX);
  EXPECT_EQ(r.year, INT_MAX);
  EXPECT_EQ(r.playOrder, (std::vector<int>{INT_MAX, 1}));
  EXPECT_EQ(r.trackOffsets, (std::vector<int>{150, INT_MAX, 30000}));
}

TEST(CddbClient, ReadRepliesWithoutARecord) {
  // A 401 ends with the server's close (or with its status line when the server stays): an empty
  // record and no exception.
  for (bool keepOpen : {false, true}) {
    CddbTestServer server({{HttpReply("401 karaoke 10025603 No such CD entry in database.\r\n"), 0, 0, false, keepOpen}});
    CCDDB c = Client();
    c.SetTimeouts(5000, 5000);
    CCDDBDiscRecord r;
    // Presetting a title shows that the record is cleared rather than left as it was.
    r.title = "old";
    EXPECT_NO_THROW(c.Read(Local(server), 0x10025603, "karaoke", r));
    EXPECT_TRUE(r.title.empty());
    EXPECT_TRUE(r.trackTitles.empty());
  }
  // No empty line, a status line cut short, a multi-line reply cut short: the read fails.
  EXPECT_EQ(ReadFailure("HTTP/1.0 200 OK\r\n210 karaoke 10025603\r\n"), CCDDBException::kReadFailed);
  EXPECT_EQ(ReadFailure(HttpReply("401 karaoke")), CCDDBException::kReadFailed);
  EXPECT_EQ(ReadFailure(HttpReply("210 karaoke 10025603 follows\r\n# xmcd\r\n")), CCDDBException::kReadFailed);
}

// Only a "200" answer is read: a server error whose body looks like a match is no match, and the
// client does not wait for the rest of it.
TEST(CddbClient, OnlyA200AnswerIsRead) {
  const std::string match = "200 rock 7a0b1c0d Brand / DISC-01\r\n";
  const std::string record = "210 karaoke 10025603 follows\r\n" + XmcdRecord() + ".\r\n";
  // None of these counts as 200: other codes, codes with more or fewer digits, another protocol
  // name, or a bare CDDB status line with no HTTP status before it.
  for (const char* status : {"HTTP/1.0 500 Internal Server Error", "HTTP/1.1 404 Not Found", "HTTP/1.0 302 Found",
                             "HTTP/1.0 2000 OK", "HTTP/1.0 20 OK", "HTCPCP/1.0 200 OK", "200 OK"}) {
    SCOPED_TRACE(status);
    CddbTestServer query({{HttpReply(match, "\r\n", status), 0, 0, false, true}});
    CCDDB c = Client();
    c.SetTimeouts(5000, 5000);
    std::vector<CCDDBQueryResult> results;
    const auto t0 = std::chrono::steady_clock::now();
    c.Query(Local(query), 0x10025603, kPositions, results);
    // The server stays open and the read limit is 5000, so finishing under 3 s shows the client
    // stops after the status line.
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(3)) << "waited for a body it does not read";
    EXPECT_TRUE(results.empty());
    EXPECT_NE(c.GetLastError(), 0);
    CddbTestServer read({{HttpReply(record, "\r\n", status), 0, 0, false, true}});
    EXPECT_EQ(ReadCode(c, Local(read)), CCDDBException::kReadFailed);
  }
  // The same answers with "200" are read, whatever the HTTP version and line ends.
  for (const char* status : {"HTTP/1.0 200 OK", "HTTP/1.1 200", "HTTP/1.1 200 Fine"}) {
    SCOPED_TRACE(status);
    std::vector<CCDDBQueryResult> results;
    // ParseQueryResponse and ParseReadResponse parse a whole HTTP reply without any socket.
    EXPECT_TRUE(CCDDB::ParseQueryResponse(HttpReply(match, "\r\n", status), results));
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].title, "DISC-01");
    CCDDBDiscRecord r;
    EXPECT_NO_THROW(CCDDB::ParseReadResponse(HttpReply(record, "\n", status), 0x10025603, r));
    EXPECT_EQ(r.artist, "SoundBrand");
  }
}

TEST(CddbClient, SilentServerEndsAtTheDeadline) {
  CddbTestServer server({{"", 0, 0, true, false}});
  CCDDB c = Client();
  // The second value limits the wait for the reply; the server sends nothing, so the query ends at
  // 300.
  c.SetTimeouts(5000, 300);
  std::vector<CCDDBQueryResult> results;
  c.Query(Local(server), 0x10025603, kPositions, results);
  EXPECT_TRUE(results.empty());
  // The time-out reaches the caller only through GetLastError.
  EXPECT_EQ(c.GetLastError(), ETIMEDOUT);
}

TEST(CddbClient, SilentReadFailsWithReadError) {
  CCDDB c = Client();
  c.SetTimeouts(5000, 300);
  EXPECT_EQ(ReadFailure(CannedReply{"", 0, 0, true, false}, &c), CCDDBException::kReadFailed);
  EXPECT_EQ(c.GetLastError(), ETIMEDOUT);
}

TEST(CddbClient, TricklingServerEndsAtTheWholeReplyDeadline) {
  // Every piece comes well inside a single wait, but the reply as a whole takes far too long.
  std::string slow = HttpReply("210 karaoke 10025603 follows\r\n" + XmcdRecord() + ".\r\n");
  CCDDB c = Client();
  // Every piece arrives within the 400 wait, yet the whole reply takes longer, so the read fails
  // with ETIMEDOUT.
  c.SetTimeouts(5000, 400);
  EXPECT_EQ(ReadFailure(CannedReply{slow, 4, 40, false, false}, &c), CCDDBException::kReadFailed);
  EXPECT_EQ(c.GetLastError(), ETIMEDOUT);
  // GetLastReply keeps only what arrived before the deadline.
  EXPECT_LT(c.GetLastReply().size(), slow.size());
}

TEST(CddbClient, OversizedReplyIsRefused) {
  std::string big = "210 karaoke 10025603 follows\r\n" + XmcdRecord();
  while (big.size() <= CCDDB::kMaxReply) big += "EXTD=" + std::string(1000, 'x') + "\r\n";
  CCDDB c = Client();
  // A reply past kMaxReply fails with EMSGSIZE, and at most kMaxReply bytes are kept.
  EXPECT_EQ(ReadFailure(HttpReply(big + ".\r\n"), &c), CCDDBException::kReadFailed);
  EXPECT_EQ(c.GetLastError(), EMSGSIZE);
  EXPECT_LE(c.GetLastReply().size(), CCDDB::kMaxReply);
}

TEST(CddbClient, CancelEndsALookupAtOnce) {
  CddbTestServer server({{"", 0, 0, true, false}});
  CCDDB c = Client();  // the full 60 s deadline: only the cancel can end this in time
  std::atomic<bool> cancel{false};
  // SetCancel takes a callback that the client checks during the lookup; it turns true only after
  // the server holds the request.
  c.SetCancel([&] { return cancel.load(); });
  std::thread canceller([&] {
    server.WaitForRequests(1, 10000);
    cancel = true;
  });
  std::vector<CCDDBQueryResult> results;
  c.Query(Local(server), 0x10025603, kPositions, results);
  canceller.join();
  EXPECT_TRUE(results.empty());
  EXPECT_EQ(c.GetLastError(), ECANCELED);
}

TEST(CddbClient, ConnectHasADeadline) {
  // A listener that never accepts, its queue filled: further connects get no answer.
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), len), 0);
  ASSERT_EQ(listen(fd, 0), 0);
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  // Each filler connects with a 200 ms deadline; one failure shows the queue is full.
  std::vector<CCDDBSocket> fillers(4);
  int error = 0;
  bool refused = false;
  for (CCDDBSocket& s : fillers)
    if (!s.Connect("127.0.0.1", ntohs(a.sin_port), CCDDBSocket::Clock::now() + std::chrono::milliseconds(200), {},
                   &error))
      refused = true;
  ASSERT_TRUE(refused) << "the backlog never filled";
  CCDDB c = Client();
  c.SetTimeouts(300, 5000);
  // The read's connect hits the 300 limit. The system error is ORed into 0x80070000 to form the
  // exception code.
  EXPECT_EQ(ReadCode(c, CCDDBServer{"127.0.0.1", ntohs(a.sin_port), "/dblookup"}), 0x80070000u | ETIMEDOUT);
  close(fd);
}

TEST(CddbClient, TransportFailuresCarryTheSystemError) {
  int port = 0;
  {
    // Destroying the server at the end of this scope leaves its port with no listener, so connects
    // are refused.
    CddbTestServer gone({});
    port = gone.Port();
  }
  CCDDB c = Client();
  CCDDBServer server{"127.0.0.1", port, "/dblookup"};
  std::vector<CCDDBQueryResult> results;
  // Query swallows the transport failure, while Read throws it with ECONNREFUSED in its code.
  EXPECT_NO_THROW(c.Query(server, 1, kPositions, results));
  EXPECT_TRUE(results.empty());
  EXPECT_EQ(ReadCode(c, server), 0x80070000u | ECONNREFUSED);
  const CCDDBException e = CCDDBException::Transport(ECONNREFUSED);
  EXPECT_EQ(e.GetErrorMessage(), "Connection refused");
  EXPECT_TRUE(e.GetText().empty());
  // A category that is not a plain word never reaches a request.
  EXPECT_EQ(ReadCode(c, server, "rock+x"), 0x80070000u | EINVAL);
}

TEST(CddbClient, Ipv6AndHostNames) {
  // The true argument asks for an IPv6 server; where one cannot listen, this part is skipped.
  CddbTestServer v6({{HttpReply("200 rock 7a0b1c0d Brand / DISC-01\r\n")}}, true);
  if (v6.Listening()) {
    CCDDB c = Client();
    std::vector<CCDDBQueryResult> results;
    c.Query(Local(v6, "::1"), 1, kPositions, results);
    EXPECT_EQ(results.size(), 1u);
    ASSERT_EQ(v6.Requests().size(), 1u);
    // An IPv6 literal goes in brackets in the Host header.
    EXPECT_NE(v6.Requests()[0].find("\r\nHost: [::1]:" + std::to_string(v6.Port()) + "\r\n"), std::string::npos);
  }
#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
  // The C library resolves names in a thread it starts itself, which ThreadSanitizer never sees
  // start: the first allocation there crashes the process.
  GTEST_SKIP() << "host names are not resolved under ThreadSanitizer";
#endif
#endif
  CddbTestServer v4({{HttpReply("200 rock 7a0b1c0d Brand / DISC-01\r\n")}});
  CCDDB c = Client();
  std::vector<CCDDBQueryResult> results;
  c.Query(Local(v4, "localhost"), 1, kPositions, results);
  // An empty request list means the name never reached this server.
  if (v4.Requests().empty()) GTEST_SKIP() << "localhost does not resolve to 127.0.0.1 here";
  EXPECT_EQ(results.size(), 1u);
}

TEST(CddbClient, HelloNamesKeepOnlyLettersAndDigits) {
  CCDDB c;
  // The space, the hyphen and each of the two non-ASCII bytes become '_', giving j_doe___; the dot
  // in the host name becomes '_' too.
  c.SetUser("j doe-\xC3\xA9");
  c.SetHostname("pc.local");
  EXPECT_EQ(c.GetHelloCommand(), "hello=j_doe___+pc_local+MfcCDDB+1.28&proto=5");
  // Whatever "auto" sets, the user name is non-empty and holds only letters, digits and
  // underscores.
  c.SetUser("auto");
  EXPECT_FALSE(c.GetUser().empty());
  EXPECT_EQ(c.GetUser().find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_"),
            std::string::npos);
}

TEST(CddbClient, RequestsRefuseUnsafeServerTexts) {
  CddbTestServer server({{HttpReply("200 rock 7a0b1c0d Brand / DISC-01\r\n")}});
  CCDDB c = Client();
  CCDDBServer s = Local(server);
  // A path holding CR LF and a space would add its own header line, so the query is refused before
  // any request is sent.
  s.path = "/dblookup HTTP/1.0\r\nX-Injected: 1\r\n";
  std::vector<CCDDBQueryResult> results;
  c.Query(s, 1, kPositions, results);
  EXPECT_TRUE(results.empty());
  EXPECT_TRUE(server.Requests().empty());
}

}  // namespace
