/*
 * Pure rules of the upgrade check: dates in the stored 16-byte layout and the weekly test, the
 * posted form, the server's reply and the addresses it may carry. The date helpers turn a calendar
 * date into days since 1970 and build the stored bytes from that. The address helpers share
 * PathPart, which cuts away the scheme, host, query and fragment.
 */
#include "shell/UpgradeRules.h"

#include <cctype>
#include <cstdio>
#include <ctime>

namespace upgrade {

namespace {

// Days since 1970-01-01 of a proleptic Gregorian date.
long long DaysFromCivil(int y, int m, int d) {
  // Years are counted from March so the leap day ends the year. For 1970-01-01 this gives y 1969,
  // era 4, yoe 369, doy 306 and doe 135080, and 4*146097 + 135080 - 719468 = 0.
  y -= m <= 2;
  const long long era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = static_cast<unsigned>((153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1);
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<long long>(doe) - 719468;
}

// Seconds on the same local calendar, so only the difference between two values means anything.
long long Seconds(const LocalTime& t) {
  return DaysFromCivil(t.year, t.month, t.day) * 86400 + t.hour * 3600 + t.minute * 60 + t.second;
}

void Put16(std::vector<uint8_t>& out, int v) {
  out.push_back(static_cast<uint8_t>(v & 0xFF));
  out.push_back(static_cast<uint8_t>((v >> 8) & 0xFF));
}

int Get16(const std::vector<uint8_t>& b, size_t at) { return b[at] | (b[at + 1] << 8); }

// Unreserved characters pass, a space becomes '+', and every other byte becomes %XX in upper-case
// hex: "a b/" gives "a+b%2F".
std::string FormEncode(const std::string& text) {
  std::string out;
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else if (c == ' ') {
      out += '+';
    } else {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", c);
      out += hex;
    }
  }
  return out;
}

// Only the text is lower-cased, so the prefix must be given in lower case.
bool StartsWithNoCase(const std::string& text, const std::string& prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
  return true;
}

// Without "://" the whole text is the path. With it, the path starts at the first '/' after the
// host and is empty when there is none. Query and fragment are cut: /dl/Setup.EXE?v=2 gives
// /dl/Setup.EXE.
std::string PathPart(const std::string& url) {
  size_t scheme = url.find("://");
  size_t start = scheme == std::string::npos ? 0 : url.find('/', scheme + 3);
  if (start == std::string::npos) return {};
  size_t end = url.find_first_of("?#", start);
  return url.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

}  // namespace

LocalTime Now() {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

std::vector<uint8_t> EncodeDate(const LocalTime& t) {
  std::vector<uint8_t> out;
  // Day of the week, Sunday 0, as SYSTEMTIME counts it (1970-01-01 was a Thursday).
  const long long days = DaysFromCivil(t.year, t.month, t.day);
  // days % 7 may be negative before 1970, so 11 is added before the second %; 1970-01-01 gives (0
  // + 11) % 7 = 4, Thursday.
  const int weekday = static_cast<int>(((days % 7) + 11) % 7);
  for (int v : {t.year, t.month, weekday, t.day, 0, 0, 0, 0}) Put16(out, v);
  return out;
}

LocalTime DecodeDate(const std::optional<std::vector<uint8_t>>& bytes) {
  LocalTime t;
  if (!bytes || bytes->size() != 16) return t;
  // Offsets 0, 2 and 6 skip the weekday word; the time of day is never read.
  const int year = Get16(*bytes, 0), month = Get16(*bytes, 2), day = Get16(*bytes, 6);
  // A damaged value counts as no check at all.
  if (month < 1 || month > 12 || day < 1 || day > 31) return t;
  t.year = year;
  t.month = month;
  t.day = day;
  return t;
}

bool IsDue(const LocalTime& last, const LocalTime& now) {
  const long long elapsed = Seconds(now) - Seconds(last);
  // 604800 is seven days of 86400 seconds. The last check counts as midnight, so a check at 09:00
  // seven days later is due, with elapsed 604800 + 32400.
  return elapsed < 0 || elapsed > 604800;
}

std::string FormBody(const std::string& pid, const std::string& version, const std::string& product) {
  std::string name;
  for (char c : product)
    if (c != ' ') name += c;
  return "ID=" + FormEncode(pid) + "&version=" + FormEncode(version) + "&product=" + FormEncode(name);
}

Reply ParseReply(const std::string& body) {
  Reply reply;
  struct Key {
    const char* name;
    std::string* value;
    bool found = false;
  };
  std::string code;
  Key keys[] = {{"code=", &code}, {"text=", &reply.text}, {"url=", &reply.url}, {"url2=", &reply.url2},
                {"version=", &reply.version}};
  size_t i = 0;
  while (i < body.size()) {
    Key* hit = nullptr;
    for (Key& k : keys) {
      const size_t n = std::char_traits<char>::length(k.name);
      // A key counts only at the start of the body or after a non-alphanumeric character, so
      // "xcode=" is not read as code=.
      const bool boundary = i == 0 || !std::isalnum(static_cast<unsigned char>(body[i - 1]));
      if (boundary && body.compare(i, n, k.name) == 0) {
        hit = &k;
        i += n;
        break;
      }
    }
    if (!hit) {
      ++i;
      continue;
    }
    // code takes the single character after its key, unquoted; any later code is ignored.
    if (hit->value == &code) {
      if (i < body.size()) {
        if (!hit->found) code = body.substr(i, 1);
        hit->found = true;
        ++i;
      }
      continue;
    }
    // A quoted value: the opening quote, then everything up to the next quote.
    if (i >= body.size() || body[i] != '"') continue;
    const size_t close = body.find('"', i + 1);
    if (close == std::string::npos) break;  // unclosed: the key stays missing
    if (!hit->found) *hit->value = body.substr(i + 1, close - i - 1);
    hit->found = true;
    i = close + 1;
  }
  const bool complete = keys[0].found && keys[1].found && keys[2].found && keys[4].found;
  // url2 is optional; any code other than 2 or 3, or a missing required key, gives 1.
  reply.code = complete && (code == "2" || code == "3") ? code[0] - '0' : 1;
  return reply;
}

bool IsWebUrl(const std::string& url) {
  if (!StartsWithNoCase(url, "http://") && !StartsWithNoCase(url, "https://")) return false;
  for (unsigned char c : url)
    if (c <= 0x20 || c == 0x7F) return false;
  return true;
}

bool IsHttpsUrl(const std::string& url) { return IsWebUrl(url) && StartsWithNoCase(url, "https://"); }

std::string DownloadName(const std::string& url) {
  const std::string path = PathPart(url);
  // The name is whatever follows the last '/'. Control characters, DEL and backslashes are
  // dropped, and an empty or all-dot name becomes "upgrade".
  std::string name = path.substr(path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1);
  std::string clean;
  for (unsigned char c : name)
    if (c >= 0x20 && c != 0x7F && c != '\\') clean += static_cast<char>(c);
  if (clean.empty() || clean.find_first_not_of('.') == std::string::npos) clean = "upgrade";
  return clean;
}

namespace {

// The last part of a path with its %-escapes undone, so that "%2e%2E" reads as "..".
std::string LastSegment(const std::string& path) {
  const std::string raw = path.substr(path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1);
  std::string out;
  for (size_t i = 0; i < raw.size(); ++i) {
    // An escape needs two hex digits after '%'; a lone or short '%' is kept as it is.
    if (raw[i] == '%' && i + 2 < raw.size() && std::isxdigit(static_cast<unsigned char>(raw[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(raw[i + 2]))) {
      out += static_cast<char>(std::stoi(raw.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      out += raw[i];
    }
  }
  return out;
}

}  // namespace

std::string OfferAddressProblem(const std::string& url) {
  if (!IsWebUrl(url))
    return "The upgrade server gave an address that is not a web address, so nothing was opened:\n" + url;
  const std::string last = LastSegment(PathPart(url));
  // Only the last segment is decoded, so an address that ends in '/', or in '.' or '..' written
  // plain or escaped, is refused.
  if (last.empty() || last == "." || last == "..")
    return "The upgrade server gave an address that names no file or page, only a folder of the server, so "
           "nothing was opened:\n" +
           url;
  return {};
}

std::string DownloadExtension(const std::string& url) {
  const std::string name = DownloadName(url);
  const size_t dot = name.rfind('.');
  // "Setup.EXE" gives ".exe"; a name with no dot, such as the "upgrade" fallback, gives an empty
  // extension.
  if (dot == std::string::npos) return {};
  std::string ext = name.substr(dot);
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext;
}

}  // namespace upgrade
