#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The upgrade check's rules apart from the network and the screen: when a weekly check is due,
// the form it posts, and what it reads from the server's answer.
namespace upgrade {

// A local date and time, as the stored "LastUpdateCheck" (a 16-byte SYSTEMTIME) holds it.
struct LocalTime {
  int year = 1980, month = 1, day = 1, hour = 0, minute = 0, second = 0;
};
LocalTime Now();
// The 16 bytes of the date with the time of day 00:00:00.000.
std::vector<uint8_t> EncodeDate(const LocalTime& t);
// The stored value; 1 January 1980 when it is missing or not 16 bytes long. The time of day
// counts as midnight.
LocalTime DecodeDate(const std::optional<std::vector<uint8_t>>& bytes);
// More than seven days since the last check; a last check in the future (the clock was set back)
// is due as well.
bool IsDue(const LocalTime& last, const LocalTime& now);

// "ID=...&version=...&product=..." with each value form-encoded (space as '+'); the product name
// loses its spaces first.
std::string FormBody(const std::string& pid, const std::string& version, const std::string& product);

struct Reply {
  int code = 1;  // 1 no upgrade, 2 one to download, 3 one to buy
  std::string text, url, url2, version;
};
// Reads code=, text=, url=, url2= and version= one key at a time from the start: a quoted value is
// taken whole, so nothing inside a text can stand for another key. A missing or unclosed code,
// text, url or version makes the code 1.
Reply ParseReply(const std::string& body);

// An address the program may hand to the browser or fetch: http or https, nothing that could be
// read as another option.
bool IsWebUrl(const std::string& url);
bool IsHttpsUrl(const std::string& url);
// The file name a download is offered under: the last part of the address's path, without its
// query; never empty, never a path.
std::string DownloadName(const std::string& url);
// The lower-cased extension of that name, '.' included.
std::string DownloadExtension(const std::string& url);
// What is wrong with the address a reply offers to download or buy from, in words for the user;
// empty when it may be fetched or opened. An address must be a web address that names a file or
// a page: one that ends in "/", "." or ".." names the server's folders instead.
std::string OfferAddressProblem(const std::string& url);

}  // namespace upgrade
