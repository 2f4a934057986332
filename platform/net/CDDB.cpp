/*
 * Implements the disc lookup client. It builds cddb query and cddb read commands as HTTP/1.0 GET
 * requests that carry a hello string, sends each over a CCDDBSocket of its own, and collects the
 * answer in ReadResponse until Check finds it whole. The reply then passes through the static
 * parsers: the HTTP status first, then the body's three-digit CDDB code, then match lines or an
 * xmcd record. lastReply_ and lastError_ keep the outcome of the latest read for the caller, and
 * cancel_ and the two timeouts bound every wait.
 */
#include "platform/net/CDDB.h"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/net/CDDBSocket.h"
#include "platform/text/TextNumber.h"

namespace {

// The longest user or host name that is kept; it also sizes the name buffers below, which have one
// more byte for the terminator.
constexpr size_t kNameMax = 260;
// The size of one receive chunk and the step by which the reply buffer's capacity grows.
constexpr size_t kGrowth = 4096;

// Keeps at most 260 characters and turns each one that is not an ASCII letter or digit into '_',
// so a name cannot put '+', '&' or a space into the hello field. Example: "j.doe@pc" becomes
// "j_doe_pc"; an empty name stays empty.
std::string Sanitised(std::string text) {
  if (text.size() > kNameMax) text.resize(kNameMax);
  for (char& c : text)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) c = '_';
  return text;
}

// Tries the login name first, then the passwd entry of the effective user id, and falls back to
// "Unknown" when both give nothing.
std::string LoggedOnUser() {
  char name[kNameMax + 1] = {};
  if (getlogin_r(name, sizeof name) == 0 && name[0]) return name;
  if (const passwd* p = getpwuid(geteuid()); p && p->pw_name && p->pw_name[0]) return p->pw_name;
  return "Unknown";
}

std::string ComputerName() {
  char name[kNameMax + 1] = {};
  // The buffer is zeroed and one byte longer than gethostname may fill, so a truncated name still
  // ends in a terminator; a failure gives "".
  if (gethostname(name, kNameMax) != 0) return "";
  return name;
}

// Where the body of a reply begins (after the first empty line), or npos.
size_t BodyStart(const std::string& reply) {
  // Both separators are searched because headers may end with CRLF or with bare LF, and the
  // earlier one wins. Example: "HTTP/1.0 200 OK\r\n\r\n210 ..." gives crlf 15 and a body starting
  // at 19.
  const size_t crlf = reply.find("\r\n\r\n");
  const size_t lf = reply.find("\n\n");
  if (crlf == std::string::npos && lf == std::string::npos) return std::string::npos;
  if (lf == std::string::npos || (crlf != std::string::npos && crlf + 1 < lf)) return crlf + 4;
  return lf + 2;
}

// The three-digit status code at the start of a body; -1 when there is none.
int StatusCode(const std::string& text, size_t at) {
  // Needs three digits starting at `at`; fewer characters or any non-digit gives -1, so "21x" is
  // no code.
  if (text.size() < at + 3) return -1;
  int code = 0;
  for (size_t i = at; i < at + 3; ++i) {
    if (text[i] < '0' || text[i] > '9') return -1;
    code = code * 10 + (text[i] - '0');
  }
  return code;
}

// Codes 210 to 219 announce a body of lines that is closed by a line holding only ".".
bool MultiLine(int code) { return code >= 210 && code <= 219; }

// The status of the HTTP answer: the number after "HTTP/x.y " on its first line; -1 without one.
int HttpStatusOf(const std::string& reply) {
  // The first space must fall on the first line; a space that appears only in a later line means
  // there is no status.
  if (reply.compare(0, 5, "HTTP/") != 0) return -1;
  const size_t lineEnd = reply.find('\n');
  const size_t blank = reply.find(' ');
  if (blank == std::string::npos || (lineEnd != std::string::npos && blank > lineEnd)) return -1;
  const int code = StatusCode(reply, blank + 1);
  // The code is a word of its own: "2000" is none.
  const size_t after = blank + 4;
  if (code < 0 || (after < reply.size() && reply[after] != ' ' && reply[after] != '\r' && reply[after] != '\n'))
    return -1;
  return code;
}

// Where a multi-line reply's "." line begins, searching from the end of its status line; npos.
size_t TerminatorAt(const std::string& text, size_t statusEnd) {
  // A "\n." counts only when the dot stands alone on its line, followed by LF or CRLF, so a data
  // line that starts with a dot, such as ".hidden", is passed over.
  for (size_t at = text.find("\n.", statusEnd); at != std::string::npos; at = text.find("\n.", at + 1)) {
    const size_t after = at + 2;
    if (after < text.size() && text[after] == '\n') return at;
    if (after + 1 < text.size() && text[after] == '\r' && text[after + 1] == '\n') return at;
  }
  return std::string::npos;
}

enum class Completion { Incomplete, Whole };

// A reply is whole once its status line has ended and, for a multi-line code, its "." line has
// come; the terminator is cut away.
Completion Check(std::string& reply) {
  // An answer that is not "200" is not read: its body cannot be the disc's, whatever it holds.
  if (reply.find('\n') != std::string::npos && HttpStatusOf(reply) != 200) return Completion::Whole;
  // Past the HTTP test, either no newline has arrived yet or the status is 200. Every other answer
  // counts as whole as soon as its first line has ended.
  const size_t body = BodyStart(reply);
  if (body == std::string::npos) return Completion::Incomplete;
  // The body's own status line must be complete before its code is read, so a reply cut off after
  // "21" is not taken for a one-line answer.
  const size_t statusEnd = reply.find('\n', body);
  if (statusEnd == std::string::npos) return Completion::Incomplete;
  if (!MultiLine(StatusCode(reply, body))) return Completion::Whole;
  const size_t end = TerminatorAt(reply, statusEnd);
  if (end == std::string::npos) return Completion::Incomplete;
  // Cuts at the newline before ".", together with the '\r' of a CRLF line end. Example: a body
  // ending in "x\r\n.\r\n" ends in "x" afterwards.
  reply.resize(end > 0 && reply[end - 1] == '\r' ? end - 1 : end);
  return Completion::Whole;
}

// Splits on LF and drops one trailing '\r' from each line. Text that ends in a newline yields a
// final empty line, and empty text yields one empty line.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t at = 0;
  while (at <= text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    at = end + 1;
  }
  return lines;
}

// Rejects spaces, control characters and DEL, since any of them would break the request line or
// the Host header.
bool SafeForRequest(const std::string& text) {
  for (unsigned char c : text)
    if (c <= 0x20 || c == 0x7F) return false;
  return true;
}

bool AllLower(const std::string& text) {
  // Empty text is refused too, so a category is always one or more of the letters a to z.
  if (text.empty()) return false;
  for (char c : text)
    if (c < 'a' || c > 'z') return false;
  return true;
}

// Decodes the xmcd escapes \n, \t and \\; any other backslash, and a lone one at the end, is kept
// as it is.
std::string Unescaped(const std::string& value) {
  std::string out;
  out.reserve(value.size());
  for (size_t i = 0; i < value.size(); ++i) {
    if (value[i] == '\\' && i + 1 < value.size()) {
      const char n = value[i + 1];
      if (n == 'n' || n == 't' || n == '\\') {
        out.push_back(n == 'n' ? '\n' : n == 't' ? '\t' : '\\');
        ++i;
        continue;
      }
    }
    out.push_back(value[i]);
  }
  return out;
}

// A number of the record as atoi reads it; a server's longer digits are held at the ends of int.
int RecordNumber(const std::string& text) { return static_cast<int>(textnumber::LeadingNumber(text, INT_MAX)); }

// The number after a comment's label, or 0.
int NumberAfter(const std::string& comment, const char* label) {
  const size_t at = comment.find(label);
  // Reads from just after the label, so "Revision: 3" gives 3; a missing label gives 0.
  return at == std::string::npos ? 0 : RecordNumber(comment.substr(at + std::strlen(label)));
}

// The track number after a key's prefix: -1 when the key is not that prefix and digits.
long TrackIndex(const std::string& key, const char* prefix) {
  const size_t n = std::strlen(prefix);
  // At least one character must follow the prefix, so "TTITLE" alone is no track key.
  if (key.size() <= n || key.compare(0, n, prefix) != 0) return -1;
  long index = 0;
  // Digits stop adding once the index passes 127, which keeps it from overflowing: "TTITLE99999"
  // gives 999, still above the limit, so ParseXmcd refuses the record.
  for (size_t i = n; i < key.size(); ++i) {
    if (key[i] < '0' || key[i] > '9') return -1;
    // Past any track there can be; the digits still make it a track key.
    if (index <= CCDDB::kMaxTrackIndex) index = index * 10 + (key[i] - '0');
  }
  return index;
}

}  // namespace

// Both names are resolved here, so a client that never calls the setters still sends the login
// name and the host name.
CCDDB::CCDDB() {
  SetUser("auto");
  SetHostname("auto");
}

void CCDDB::SetUser(const std::string& user) { user_ = Sanitised(user == "auto" ? LoggedOnUser() : user); }

void CCDDB::SetHostname(const std::string& host) {
  hostname_ = Sanitised(host == "auto" ? ComputerName() : host);
}

// Builds "hello=<user>+<host>+MfcCDDB+1.28&proto=5"; each name is at most 260 characters, so the
// 1200-byte buffer holds the whole string.
std::string CCDDB::GetHelloCommand() {
  char text[1200];
  std::snprintf(text, sizeof text, "hello=%s+%s+%s+%s&proto=%d", user_.c_str(), hostname_.c_str(), kClientName,
                kClientVersion, kProtocolLevel);
  return text;
}

std::string CCDDB::Request(const CCDDBServer& server, const std::string& command) {
  // The command and the hello string go into the query string as they are; Sanitised and the
  // checks in Connect and Read keep spaces and control characters out of them.
  return "GET " + server.path + "?cmd=" + command + "&" + GetHelloCommand() + " HTTP/1.0\r\nHost: " +
         HostHeaderValue(server.host, server.port) + "\r\n\r\n";
}

bool CCDDB::Connect(CCDDBSocket& socket, const CCDDBServer& server, int* error) {
  // Checks the host and path before any network use, so nothing with a space or control character
  // reaches the request. A port outside 1 to 65535 is refused the same way, with EINVAL.
  if (server.host.empty() || !SafeForRequest(server.host) || !SafeForRequest(server.path) || server.port <= 0 ||
      server.port > 65535) {
    *error = EINVAL;
    return false;
  }
  if (cancel_ && cancel_()) {
    *error = ECANCELED;
    return false;
  }
  // One deadline covers both name resolution and the connect itself.
  const auto deadline = CCDDBSocket::Clock::now() + std::chrono::milliseconds(connectTimeoutMs_);
  return socket.Connect(server.host, server.port, deadline, cancel_, error);
}

bool CCDDB::ReadResponse(CCDDBSocket& socket, const std::string&, std::string& buffer, size_t growth, Mode) {
  // The deadline bounds the whole reply, not each chunk, so a server that sends bytes slowly still
  // ends within the reply timeout.
  const auto deadline = CCDDBSocket::Clock::now() + std::chrono::milliseconds(replyTimeoutMs_);
  buffer.clear();
  buffer.reserve(growth);
  char chunk[kGrowth];
  int error = 0;
  // Each failure keeps what arrived so far in lastReply_, together with its error number, for
  // GetLastReply and GetLastError.
  auto fail = [&](int e) {
    lastReply_ = buffer;
    lastError_ = e;
    return false;
  };
  for (;;) {
    const int w = socket.WaitReadable(deadline, cancel_, &error);
    if (w == 0) return fail(ETIMEDOUT);
    if (w < 0) return fail(error);
    const long n = socket.Receive(chunk, sizeof chunk, &error);
    // A socket reported readable can still have nothing to take; that is not a failure, so the
    // loop waits again.
    if (n < 0 && (error == EAGAIN || error == EWOULDBLOCK)) continue;
    if (n < 0) return fail(error);
    if (n == 0) {
      // The server closed the connection: what came is the reply when it is whole.
      if (Check(buffer) == Completion::Whole) break;
      return fail(ECONNRESET);
    }
    // The size is checked before appending, so the buffer never holds more than kMaxReply (1 MiB).
    if (buffer.size() + static_cast<size_t>(n) > kMaxReply) return fail(EMSGSIZE);
    if (buffer.capacity() < buffer.size() + static_cast<size_t>(n)) buffer.reserve(buffer.capacity() + growth);
    buffer.append(chunk, static_cast<size_t>(n));
    // Check runs after every chunk so the loop ends as soon as the reply is whole, without waiting
    // for the server to close; it also cuts a multi-line terminator from buffer.
    if (Check(buffer) == Completion::Whole) break;
  }
  lastReply_ = buffer;
  lastError_ = 0;
  return true;
}

void CCDDB::Query(const CCDDBServer& server, uint32_t discId, const std::vector<CCDDBTrackPosition>& positions,
                  std::vector<CCDDBQueryResult>& results) {
  results.clear();
  // positions holds each track start followed by the lead-out, so fewer than two entries means no
  // track; results stay empty and lastError_ keeps its value.
  if (positions.size() < 2) return;
  CCDDBSocket socket;
  int error = 0;
  // A connect failure is only recorded in lastError_, while a send failure below throws.
  if (!Connect(socket, server, &error)) {
    lastError_ = error;
    return;
  }
  const size_t n = positions.size() - 1;
  std::string offsets;
  for (size_t i = 0; i < n; ++i) {
    const CCDDBTrackPosition& p = positions[i];
    if (i) offsets += "+";
    // Track starts go as frame counts at 75 frames a second: 2:03.10 gives 2*4500 + 3*75 + 10 =
    // 9235.
    offsets += std::to_string(p.minute * 4500 + p.second * 75 + p.frame);
  }
  const CCDDBTrackPosition& leadOut = positions[n];
  char id[16];
  std::snprintf(id, sizeof id, "%08x", discId);
  // The command is "cddb+query+<eight hex digits>+<track count>+<offsets>+<lead-out in whole
  // seconds>".
  const std::string command = std::string("cddb+query+") + id + "+" + std::to_string(n) + "+" + offsets + "+" +
                              std::to_string(leadOut.minute * 60 + leadOut.second);
  const auto deadline = CCDDBSocket::Clock::now() + std::chrono::milliseconds(replyTimeoutMs_);
  if (!socket.Send(Request(server, command), deadline, cancel_, &error)) throw CCDDBException::Transport(error);
  std::string reply;
  // A failed read has already set lastError_ and lastReply_.
  if (!ReadResponse(socket, "\r\n.\r\n", reply, kGrowth, Mode::Query)) return;
  // An answer with status 200 but no matches leaves lastError_ at 0, which tells "nothing found"
  // apart from an answer with another status, which gets EPROTO.
  if (!ParseQueryResponse(reply, results)) lastError_ = HttpStatus(reply) == 200 ? 0 : EPROTO;
  socket.Close();
}

int CCDDB::HttpStatus(const std::string& reply) { return HttpStatusOf(reply); }

bool CCDDB::ReplyComplete(std::string& reply) { return Check(reply) == Completion::Whole; }

bool CCDDB::ParseQueryResponse(const std::string& reply, std::vector<CCDDBQueryResult>& results) {
  results.clear();
  // Any status but 200 yields no matches, whatever the body says.
  if (HttpStatusOf(reply) != 200) return false;
  const size_t body = BodyStart(reply);
  return body != std::string::npos && ParseQueryReply(reply.substr(body), results);
}

void CCDDB::ParseReadResponse(const std::string& reply, uint32_t discId, CCDDBDiscRecord& record) {
  record = CCDDBDiscRecord{};
  // A server that did not answer "200" gave no record, whatever its body looks like.
  if (HttpStatusOf(reply) != 200) throw CCDDBException(CCDDBException::kReadFailed, reply);
  const size_t body = BodyStart(reply);
  if (body == std::string::npos) throw CCDDBException(CCDDBException::kReadFailed, reply);
  // Only a 210-219 code carries an xmcd record, which starts on the line after the body's status
  // line. Any other code, such as a one-line error, leaves the record empty without throwing.
  if (MultiLine(StatusCode(reply, body))) {
    const size_t statusEnd = reply.find('\n', body);
    const std::string xmcd = statusEnd == std::string::npos ? std::string() : reply.substr(statusEnd + 1);
    if (!ParseXmcd(xmcd, record)) throw CCDDBException(CCDDBException::kParseFailed, reply);
  }
  // The record always ends with the id that was asked for, also when the server's DISCID named
  // another id or the record stayed empty.
  if (record.discId != discId) record.discId = discId;
}

bool CCDDB::ParseQueryReply(const std::string& body, std::vector<CCDDBQueryResult>& results) {
  // For a 210-219 code, each line after the status line that parses is a match, and empty lines
  // are skipped; a "200" answer holds its one match after "200 ".
  const int code = StatusCode(body, 0);
  if (MultiLine(code)) {
    std::vector<std::string> lines = Lines(body);
    for (size_t i = 1; i < lines.size(); ++i) {
      CCDDBQueryResult r;
      if (!lines[i].empty() && r.Parse(lines[i])) results.push_back(r);
    }
  } else if (code == 200 && body.size() > 4) {
    CCDDBQueryResult r;
    if (r.Parse(body.substr(4))) results.push_back(r);
  }
  return !results.empty();
}

void CCDDB::Read(const CCDDBServer& server, uint32_t discId, const std::string& category, CCDDBDiscRecord& record) {
  // The record is reset before any check, so a throw leaves it empty.
  record = CCDDBDiscRecord{};
  CCDDBSocket socket;
  int error = 0;
  // The category becomes part of the request, so anything but lower-case letters is refused before
  // connecting.
  if (!AllLower(category)) throw CCDDBException::Transport(EINVAL);
  if (!Connect(socket, server, &error)) throw CCDDBException::Transport(error);
  char id[16];
  std::snprintf(id, sizeof id, "%08x", discId);
  const auto deadline = CCDDBSocket::Clock::now() + std::chrono::milliseconds(replyTimeoutMs_);
  if (!socket.Send(Request(server, "cddb+read+" + category + "+" + id), deadline, cancel_, &error))
    throw CCDDBException::Transport(error);
  std::string reply;
  // A failed or timed-out read throws with whatever part of the reply had arrived.
  if (!ReadResponse(socket, "\r\n.\r\n", reply, kGrowth, Mode::Plain))
    throw CCDDBException(CCDDBException::kReadFailed, lastReply_);
  // A non-200 answer sets lastError_ before ParseReadResponse throws kReadFailed for it.
  if (HttpStatusOf(reply) != 200) lastError_ = EPROTO;
  ParseReadResponse(reply, discId, record);
  socket.Close();
}

bool CCDDB::ParseXmcd(const std::string& text, CCDDBDiscRecord& record) {
  record = CCDDBDiscRecord{};
  // Flags for the parts that every record needs; all of them must be seen for the parse to
  // succeed.
  bool xmcd = false, offsets = false, length = false, submitted = false;
  bool titleSeen = false, discIdSeen = false;
  std::string discIdText, dtitle, year, playOrder;
  for (const std::string& line : Lines(text)) {
    // Comment lines carry the header data; blanks after '#' are skipped before the label is
    // matched.
    if (!line.empty() && line[0] == '#') {
      size_t b = 1;
      while (b < line.size() && (line[b] == ' ' || line[b] == '\t')) ++b;
      const std::string comment = line.substr(b);
      if (comment.compare(0, 4, "xmcd") == 0) {
        xmcd = true;
      } else if (comment.find("Track frame offsets:") != std::string::npos) {
        // Comment lines after this label are read as track offsets until "Disc length:" turns the
        // flag off.
        offsets = true;
      } else if (comment.find("Disc length:") != std::string::npos) {
        offsets = false;
        length = true;
        record.discLength = NumberAfter(comment, "Disc length:");
      } else if (comment.find("Revision:") != std::string::npos) {
        record.revision = NumberAfter(comment, "Revision:");
      } else if (comment.find("Submitted via:") != std::string::npos) {
        // 14 is the length of "Submitted via:".
        const std::string via = comment.substr(comment.find("Submitted via:") + 14);
        char name[64] = {}, version[64] = {};
        int used = 0;
        // %n counts the characters taken by the name, the version and the blanks after them, so
        // what remains is the client comment. Example: " MyApp 2.0 beta" gives name "MyApp",
        // version "2.0" and comment "beta".
        if (std::sscanf(via.c_str(), " %63s %63s %n", name, version, &used) >= 2) {
          record.submittedVia = name;
          record.clientVersion = version;
          if (used > 0 && static_cast<size_t>(used) < via.size()) record.clientComment = via.substr(static_cast<size_t>(used));
          submitted = true;
        }
      } else if (offsets && !comment.empty()) {
        char* end = nullptr;
        // Only lines that start with a number count as offsets; values beyond the range of int are
        // clamped.
        const long v = std::strtol(comment.c_str(), &end, 10);
        if (end != comment.c_str()) record.trackOffsets.push_back(static_cast<int>(std::clamp<long>(v, INT_MIN, INT_MAX)));
      }
      continue;
    }
    const size_t eq = line.find('=');
    // Data lines have the form key=value; a line without '=' is skipped.
    if (eq == std::string::npos) continue;
    const std::string key = line.substr(0, eq);
    const std::string value = Unescaped(line.substr(eq + 1));
    // Each value is appended, because a long field may be split over several lines with the same
    // key.
    if (key == "DISCID") {
      discIdText += value;
      discIdSeen = true;
    } else if (key == "DTITLE") {
      dtitle += value;
      titleSeen = true;
    } else if (key == "DYEAR") {
      year += value;
    } else if (key == "DGENRE") {
      record.genre += value;
    } else if (key == "EXTD") {
      record.extendedData += value;
    } else if (key == "PLAYORDER") {
      playOrder += value;
    } else {
      const long title = TrackIndex(key, "TTITLE"), ext = TrackIndex(key, "EXTT");
      std::vector<std::string>* list = title >= 0 ? &record.trackTitles : ext >= 0 ? &record.extendedTrackData : nullptr;
      const long n = title >= 0 ? title : ext;
      if (!list) continue;
      // No disc holds more tracks: a larger index is a broken or hostile record.
      if (n > kMaxTrackIndex) return false;
      // A list grows to the highest index seen, so TTITLE0 and TTITLE2 leave an empty title at
      // index 1.
      if (list->size() < static_cast<size_t>(n) + 1) list->resize(static_cast<size_t>(n) + 1);
      (*list)[static_cast<size_t>(n)] += value;
    }
  }
  // The record needs the xmcd mark, at least one offset, a disc length, a Submitted via line, a
  // DISCID of eight or more characters and a DTITLE. The TTITLE and EXTT lists must also reach the
  // same highest index.
  if (!xmcd || record.trackOffsets.empty() || !length || !submitted || !discIdSeen || discIdText.size() <= 7 ||
      !titleSeen || record.trackTitles.size() != record.extendedTrackData.size())
    return false;
  // strtoul stops at the first character that is not a hex digit, so when DISCID lists several ids
  // only the first is taken.
  record.discId = static_cast<uint32_t>(std::strtoul(discIdText.c_str(), nullptr, 16));
  // DTITLE is split at its first " / "; without one, artist and title both get the whole text.
  const size_t cut = dtitle.find(" / ");
  if (cut == std::string::npos) {
    record.artist = record.title = dtitle;
  } else {
    record.artist = dtitle.substr(0, cut);
    record.title = dtitle.substr(cut + 3);
  }
  record.year = RecordNumber(year);
  size_t at = 0;
  // PLAYORDER is a comma-separated list of numbers; empty items, as in "1,,3", are skipped.
  while (at < playOrder.size()) {
    size_t comma = playOrder.find(',', at);
    if (comma == std::string::npos) comma = playOrder.size();
    const std::string item = playOrder.substr(at, comma - at);
    if (!item.empty()) record.playOrder.push_back(RecordNumber(item));
    at = comma + 1;
  }
  return true;
}
