#pragma once

#include "platform/net/CDDBRecords.h"
#include "drives/DiscToc.h"

// The TOC reader's lookup through the CDDB client, with the server and hello names of the
// settings; the device manager's abort event cancels it.
class CddbDiscLookup : public DiscLookup {
 public:
  std::vector<Match> Query(uint32_t discId, const std::vector<int>& minutes, const std::vector<int>& seconds,
                           const std::vector<int>& frames) override;
  bool Read(const std::string& category, const std::string& discId, std::vector<std::string>* titles) override;

  // The lookup server of the settings; an empty host means no lookup.
  static CCDDBServer ServerFromSettings();
};
