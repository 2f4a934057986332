/*
 * Answers the TOC reader's disc lookups with a new CCDDB client for each call. The client is set
 * up from the settings with the hello user and host, and the server host, port and path, plus a
 * cancel check on the device manager's abort event. Both calls return early when FreeDB lookup is
 * off or no server host is set. Query pairs up the TOC times, and Read parses the hex disc id that
 * Query produces.
 */
#include "drives/CddbDiscLookup.h"

#include <cstdio>
#include <cstdlib>

#include "platform/net/CDDB.h"
#include "drives/DeviceManager.h"
#include "shell/SettingsStore.h"

namespace {

void Configure(CCDDB& client) {
  CSettingsStore* s = GetSettings();
  client.SetUser(s->GetCDDBHelloUser());
  client.SetHostname(s->GetCDDBHelloHost());
  // Checked on each call. Without a device manager or an abort event, the lookup is never
  // cancelled.
  client.SetCancel([] {
    CDeviceManager* m = ExistingDeviceManager();
    platform::Event* abort = m ? m->GetAbortEvent() : nullptr;
    return abort && abort->IsSet();
  });
}

bool LookupOn(const CCDDBServer& server) { return GetSettings()->GetEnableFreeDB() != 0 && !server.host.empty(); }

}  // namespace

CCDDBServer CddbDiscLookup::ServerFromSettings() {
  CSettingsStore* s = GetSettings();
  CCDDBServer server;
  server.host = s->GetCDDBServerHost();
  server.port = s->GetCDDBServerPort();
  server.path = s->GetCDDBServerPath();
  return server;
}

std::vector<DiscLookup::Match> CddbDiscLookup::Query(uint32_t discId, const std::vector<int>& minutes,
                                                    const std::vector<int>& seconds, const std::vector<int>& frames) {
  const CCDDBServer server = ServerFromSettings();
  if (!LookupOn(server)) return {};
  std::vector<CCDDBTrackPosition> positions;
  // Stops at the shortest of the three vectors, so unmatched trailing times are dropped.
  for (size_t i = 0; i < minutes.size() && i < seconds.size() && i < frames.size(); ++i)
    positions.push_back({minutes[i], seconds[i], frames[i]});
  CCDDB client;
  Configure(client);
  std::vector<CCDDBQueryResult> results;
  client.Query(server, discId, positions, results);
  std::vector<Match> matches;
  for (const CCDDBQueryResult& r : results) {
    char id[16];
    // Eight lower-case hex digits with leading zeros: id 0x1234 becomes "00001234".
    std::snprintf(id, sizeof id, "%08x", r.discId);
    matches.push_back({r.category, id, r.artist, r.title});
  }
  return matches;
}

bool CddbDiscLookup::Read(const std::string& category, const std::string& discId, std::vector<std::string>* titles) {
  const CCDDBServer server = ServerFromSettings();
  if (!LookupOn(server)) return false;
  CCDDB client;
  Configure(client);
  CCDDBDiscRecord record;
  // The hex id string from Query parses back to its number: "00001234" gives 0x1234.
  client.Read(server, static_cast<uint32_t>(std::strtoul(discId.c_str(), nullptr, 16)), category, record);
  if (titles) *titles = record.trackTitles;
  return true;
}
