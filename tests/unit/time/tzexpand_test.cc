// Expansion and lookups of real rule sets against Python's zoneinfo, the
// rules of the zone table (start in 1995, one entry for a quiet rule set,
// links and aliases), and the expansion flags between threads.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "base/memfile.h"
#include "base/report.h"
#include "rez/rezfmt.h"
#include "time/timezone.h"
#include "time/tzexpand.h"
#include "support/failnew.h"
#include "tzfixture.h"

using namespace tz_test;

namespace {

class Zones : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(0, ZQLoadTimeZonesFromText(kZoneList, kZoneText)); }
  void TearDown() override { ZQUnLoadTimeZoneData(); }
};

// Around every change of 1995, 1996, 2000, 2006, 2007, 2024 and 2037 (one
// hour and one second before it, at it, half an hour and an hour after):
// the UTC time, the zone's wall clock then, and the UTC time of that wall
// clock read back, where a wall-clock time that occurs twice or not at all
// reads as the later offset (Python's fold=1). Generated once with
// Python 3's zoneinfo (tzdata 2024).
struct Row {
  tZQTimeZone zone;
  tZQTime utc, local, utcOfLocal;
};
const Row kRows[] = {
      {kNewYork, 2879647199u, 2879629199u, 2879647199u},  // 1995-04-02T00:59:59-05:00
      {kNewYork, 2879650799u, 2879632799u, 2879650799u},  // 1995-04-02T01:59:59-05:00
      {kNewYork, 2879650800u, 2879636400u, 2879650800u},  // 1995-04-02T03:00:00-04:00
      {kNewYork, 2879652600u, 2879638200u, 2879652600u},  // 1995-04-02T03:30:00-04:00
      {kNewYork, 2879654400u, 2879640000u, 2879654400u},  // 1995-04-02T04:00:00-04:00
      {kNewYork, 2897787599u, 2897773199u, 2897787599u},  // 1995-10-29T00:59:59-04:00
      {kNewYork, 2897791199u, 2897776799u, 2897794799u},  // 1995-10-29T01:59:59-04:00
      {kNewYork, 2897791200u, 2897773200u, 2897791200u},  // 1995-10-29T01:00:00-05:00
      {kNewYork, 2897793000u, 2897775000u, 2897793000u},  // 1995-10-29T01:30:00-05:00
      {kNewYork, 2897794800u, 2897776800u, 2897794800u},  // 1995-10-29T02:00:00-05:00
      {kNewYork, 2911701599u, 2911683599u, 2911701599u},  // 1996-04-07T00:59:59-05:00
      {kNewYork, 2911705199u, 2911687199u, 2911705199u},  // 1996-04-07T01:59:59-05:00
      {kNewYork, 2911705200u, 2911690800u, 2911705200u},  // 1996-04-07T03:00:00-04:00
      {kNewYork, 2911707000u, 2911692600u, 2911707000u},  // 1996-04-07T03:30:00-04:00
      {kNewYork, 2911708800u, 2911694400u, 2911708800u},  // 1996-04-07T04:00:00-04:00
      {kNewYork, 2929237199u, 2929222799u, 2929237199u},  // 1996-10-27T00:59:59-04:00
      {kNewYork, 2929240799u, 2929226399u, 2929244399u},  // 1996-10-27T01:59:59-04:00
      {kNewYork, 2929240800u, 2929222800u, 2929240800u},  // 1996-10-27T01:00:00-05:00
      {kNewYork, 2929242600u, 2929224600u, 2929242600u},  // 1996-10-27T01:30:00-05:00
      {kNewYork, 2929244400u, 2929226400u, 2929244400u},  // 1996-10-27T02:00:00-05:00
      {kNewYork, 3037499999u, 3037481999u, 3037499999u},  // 2000-04-02T00:59:59-05:00
      {kNewYork, 3037503599u, 3037485599u, 3037503599u},  // 2000-04-02T01:59:59-05:00
      {kNewYork, 3037503600u, 3037489200u, 3037503600u},  // 2000-04-02T03:00:00-04:00
      {kNewYork, 3037505400u, 3037491000u, 3037505400u},  // 2000-04-02T03:30:00-04:00
      {kNewYork, 3037507200u, 3037492800u, 3037507200u},  // 2000-04-02T04:00:00-04:00
      {kNewYork, 3055640399u, 3055625999u, 3055640399u},  // 2000-10-29T00:59:59-04:00
      {kNewYork, 3055643999u, 3055629599u, 3055647599u},  // 2000-10-29T01:59:59-04:00
      {kNewYork, 3055644000u, 3055626000u, 3055644000u},  // 2000-10-29T01:00:00-05:00
      {kNewYork, 3055645800u, 3055627800u, 3055645800u},  // 2000-10-29T01:30:00-05:00
      {kNewYork, 3055647600u, 3055629600u, 3055647600u},  // 2000-10-29T02:00:00-05:00
      {kNewYork, 3226802399u, 3226784399u, 3226802399u},  // 2006-04-02T00:59:59-05:00
      {kNewYork, 3226805999u, 3226787999u, 3226805999u},  // 2006-04-02T01:59:59-05:00
      {kNewYork, 3226806000u, 3226791600u, 3226806000u},  // 2006-04-02T03:00:00-04:00
      {kNewYork, 3226807800u, 3226793400u, 3226807800u},  // 2006-04-02T03:30:00-04:00
      {kNewYork, 3226809600u, 3226795200u, 3226809600u},  // 2006-04-02T04:00:00-04:00
      {kNewYork, 3244942799u, 3244928399u, 3244942799u},  // 2006-10-29T00:59:59-04:00
      {kNewYork, 3244946399u, 3244931999u, 3244949999u},  // 2006-10-29T01:59:59-04:00
      {kNewYork, 3244946400u, 3244928400u, 3244946400u},  // 2006-10-29T01:00:00-05:00
      {kNewYork, 3244948200u, 3244930200u, 3244948200u},  // 2006-10-29T01:30:00-05:00
      {kNewYork, 3244950000u, 3244932000u, 3244950000u},  // 2006-10-29T02:00:00-05:00
      {kNewYork, 3256437599u, 3256419599u, 3256437599u},  // 2007-03-11T00:59:59-05:00
      {kNewYork, 3256441199u, 3256423199u, 3256441199u},  // 2007-03-11T01:59:59-05:00
      {kNewYork, 3256441200u, 3256426800u, 3256441200u},  // 2007-03-11T03:00:00-04:00
      {kNewYork, 3256443000u, 3256428600u, 3256443000u},  // 2007-03-11T03:30:00-04:00
      {kNewYork, 3256444800u, 3256430400u, 3256444800u},  // 2007-03-11T04:00:00-04:00
      {kNewYork, 3276997199u, 3276982799u, 3276997199u},  // 2007-11-04T00:59:59-04:00
      {kNewYork, 3277000799u, 3276986399u, 3277004399u},  // 2007-11-04T01:59:59-04:00
      {kNewYork, 3277000800u, 3276982800u, 3277000800u},  // 2007-11-04T01:00:00-05:00
      {kNewYork, 3277002600u, 3276984600u, 3277002600u},  // 2007-11-04T01:30:00-05:00
      {kNewYork, 3277004400u, 3276986400u, 3277004400u},  // 2007-11-04T02:00:00-05:00
      {kNewYork, 3792895199u, 3792877199u, 3792895199u},  // 2024-03-10T00:59:59-05:00
      {kNewYork, 3792898799u, 3792880799u, 3792898799u},  // 2024-03-10T01:59:59-05:00
      {kNewYork, 3792898800u, 3792884400u, 3792898800u},  // 2024-03-10T03:00:00-04:00
      {kNewYork, 3792900600u, 3792886200u, 3792900600u},  // 2024-03-10T03:30:00-04:00
      {kNewYork, 3792902400u, 3792888000u, 3792902400u},  // 2024-03-10T04:00:00-04:00
      {kNewYork, 3813454799u, 3813440399u, 3813454799u},  // 2024-11-03T00:59:59-04:00
      {kNewYork, 3813458399u, 3813443999u, 3813461999u},  // 2024-11-03T01:59:59-04:00
      {kNewYork, 3813458400u, 3813440400u, 3813458400u},  // 2024-11-03T01:00:00-05:00
      {kNewYork, 3813460200u, 3813442200u, 3813460200u},  // 2024-11-03T01:30:00-05:00
      {kNewYork, 3813462000u, 3813444000u, 3813462000u},  // 2024-11-03T02:00:00-05:00
      {kNewYork, 4202949599u, 4202931599u, 4202949599u},  // 2037-03-08T00:59:59-05:00
      {kNewYork, 4202953199u, 4202935199u, 4202953199u},  // 2037-03-08T01:59:59-05:00
      {kNewYork, 4202953200u, 4202938800u, 4202953200u},  // 2037-03-08T03:00:00-04:00
      {kNewYork, 4202955000u, 4202940600u, 4202955000u},  // 2037-03-08T03:30:00-04:00
      {kNewYork, 4202956800u, 4202942400u, 4202956800u},  // 2037-03-08T04:00:00-04:00
      {kNewYork, 4223509199u, 4223494799u, 4223509199u},  // 2037-11-01T00:59:59-04:00
      {kNewYork, 4223512799u, 4223498399u, 4223516399u},  // 2037-11-01T01:59:59-04:00
      {kNewYork, 4223512800u, 4223494800u, 4223512800u},  // 2037-11-01T01:00:00-05:00
      {kNewYork, 4223514600u, 4223496600u, 4223514600u},  // 2037-11-01T01:30:00-05:00
      {kNewYork, 4223516400u, 4223498400u, 4223516400u},  // 2037-11-01T02:00:00-05:00
      {kBerlin, 2879020799u, 2879024399u, 2879020799u},  // 1995-03-26T00:59:59+01:00
      {kBerlin, 2879024399u, 2879027999u, 2879024399u},  // 1995-03-26T01:59:59+01:00
      {kBerlin, 2879024400u, 2879031600u, 2879024400u},  // 1995-03-26T03:00:00+02:00
      {kBerlin, 2879026200u, 2879033400u, 2879026200u},  // 1995-03-26T03:30:00+02:00
      {kBerlin, 2879028000u, 2879035200u, 2879028000u},  // 1995-03-26T04:00:00+02:00
      {kBerlin, 2894745599u, 2894752799u, 2894745599u},  // 1995-09-24T01:59:59+02:00
      {kBerlin, 2894749199u, 2894756399u, 2894752799u},  // 1995-09-24T02:59:59+02:00
      {kBerlin, 2894749200u, 2894752800u, 2894749200u},  // 1995-09-24T02:00:00+01:00
      {kBerlin, 2894751000u, 2894754600u, 2894751000u},  // 1995-09-24T02:30:00+01:00
      {kBerlin, 2894752800u, 2894756400u, 2894752800u},  // 1995-09-24T03:00:00+01:00
      {kBerlin, 2911075199u, 2911078799u, 2911075199u},  // 1996-03-31T00:59:59+01:00
      {kBerlin, 2911078799u, 2911082399u, 2911078799u},  // 1996-03-31T01:59:59+01:00
      {kBerlin, 2911078800u, 2911086000u, 2911078800u},  // 1996-03-31T03:00:00+02:00
      {kBerlin, 2911080600u, 2911087800u, 2911080600u},  // 1996-03-31T03:30:00+02:00
      {kBerlin, 2911082400u, 2911089600u, 2911082400u},  // 1996-03-31T04:00:00+02:00
      {kBerlin, 2929219199u, 2929226399u, 2929219199u},  // 1996-10-27T01:59:59+02:00
      {kBerlin, 2929222799u, 2929229999u, 2929226399u},  // 1996-10-27T02:59:59+02:00
      {kBerlin, 2929222800u, 2929226400u, 2929222800u},  // 1996-10-27T02:00:00+01:00
      {kBerlin, 2929224600u, 2929228200u, 2929224600u},  // 1996-10-27T02:30:00+01:00
      {kBerlin, 2929226400u, 2929230000u, 2929226400u},  // 1996-10-27T03:00:00+01:00
      {kBerlin, 3036873599u, 3036877199u, 3036873599u},  // 2000-03-26T00:59:59+01:00
      {kBerlin, 3036877199u, 3036880799u, 3036877199u},  // 2000-03-26T01:59:59+01:00
      {kBerlin, 3036877200u, 3036884400u, 3036877200u},  // 2000-03-26T03:00:00+02:00
      {kBerlin, 3036879000u, 3036886200u, 3036879000u},  // 2000-03-26T03:30:00+02:00
      {kBerlin, 3036880800u, 3036888000u, 3036880800u},  // 2000-03-26T04:00:00+02:00
      {kBerlin, 3055622399u, 3055629599u, 3055622399u},  // 2000-10-29T01:59:59+02:00
      {kBerlin, 3055625999u, 3055633199u, 3055629599u},  // 2000-10-29T02:59:59+02:00
      {kBerlin, 3055626000u, 3055629600u, 3055626000u},  // 2000-10-29T02:00:00+01:00
      {kBerlin, 3055627800u, 3055631400u, 3055627800u},  // 2000-10-29T02:30:00+01:00
      {kBerlin, 3055629600u, 3055633200u, 3055629600u},  // 2000-10-29T03:00:00+01:00
      {kBerlin, 3226175999u, 3226179599u, 3226175999u},  // 2006-03-26T00:59:59+01:00
      {kBerlin, 3226179599u, 3226183199u, 3226179599u},  // 2006-03-26T01:59:59+01:00
      {kBerlin, 3226179600u, 3226186800u, 3226179600u},  // 2006-03-26T03:00:00+02:00
      {kBerlin, 3226181400u, 3226188600u, 3226181400u},  // 2006-03-26T03:30:00+02:00
      {kBerlin, 3226183200u, 3226190400u, 3226183200u},  // 2006-03-26T04:00:00+02:00
      {kBerlin, 3244924799u, 3244931999u, 3244924799u},  // 2006-10-29T01:59:59+02:00
      {kBerlin, 3244928399u, 3244935599u, 3244931999u},  // 2006-10-29T02:59:59+02:00
      {kBerlin, 3244928400u, 3244932000u, 3244928400u},  // 2006-10-29T02:00:00+01:00
      {kBerlin, 3244930200u, 3244933800u, 3244930200u},  // 2006-10-29T02:30:00+01:00
      {kBerlin, 3244932000u, 3244935600u, 3244932000u},  // 2006-10-29T03:00:00+01:00
      {kBerlin, 3257625599u, 3257629199u, 3257625599u},  // 2007-03-25T00:59:59+01:00
      {kBerlin, 3257629199u, 3257632799u, 3257629199u},  // 2007-03-25T01:59:59+01:00
      {kBerlin, 3257629200u, 3257636400u, 3257629200u},  // 2007-03-25T03:00:00+02:00
      {kBerlin, 3257631000u, 3257638200u, 3257631000u},  // 2007-03-25T03:30:00+02:00
      {kBerlin, 3257632800u, 3257640000u, 3257632800u},  // 2007-03-25T04:00:00+02:00
      {kBerlin, 3276374399u, 3276381599u, 3276374399u},  // 2007-10-28T01:59:59+02:00
      {kBerlin, 3276377999u, 3276385199u, 3276381599u},  // 2007-10-28T02:59:59+02:00
      {kBerlin, 3276378000u, 3276381600u, 3276378000u},  // 2007-10-28T02:00:00+01:00
      {kBerlin, 3276379800u, 3276383400u, 3276379800u},  // 2007-10-28T02:30:00+01:00
      {kBerlin, 3276381600u, 3276385200u, 3276381600u},  // 2007-10-28T03:00:00+01:00
      {kBerlin, 3794687999u, 3794691599u, 3794687999u},  // 2024-03-31T00:59:59+01:00
      {kBerlin, 3794691599u, 3794695199u, 3794691599u},  // 2024-03-31T01:59:59+01:00
      {kBerlin, 3794691600u, 3794698800u, 3794691600u},  // 2024-03-31T03:00:00+02:00
      {kBerlin, 3794693400u, 3794700600u, 3794693400u},  // 2024-03-31T03:30:00+02:00
      {kBerlin, 3794695200u, 3794702400u, 3794695200u},  // 2024-03-31T04:00:00+02:00
      {kBerlin, 3812831999u, 3812839199u, 3812831999u},  // 2024-10-27T01:59:59+02:00
      {kBerlin, 3812835599u, 3812842799u, 3812839199u},  // 2024-10-27T02:59:59+02:00
      {kBerlin, 3812835600u, 3812839200u, 3812835600u},  // 2024-10-27T02:00:00+01:00
      {kBerlin, 3812837400u, 3812841000u, 3812837400u},  // 2024-10-27T02:30:00+01:00
      {kBerlin, 3812839200u, 3812842800u, 3812839200u},  // 2024-10-27T03:00:00+01:00
      {kBerlin, 4204742399u, 4204745999u, 4204742399u},  // 2037-03-29T00:59:59+01:00
      {kBerlin, 4204745999u, 4204749599u, 4204745999u},  // 2037-03-29T01:59:59+01:00
      {kBerlin, 4204746000u, 4204753200u, 4204746000u},  // 2037-03-29T03:00:00+02:00
      {kBerlin, 4204747800u, 4204755000u, 4204747800u},  // 2037-03-29T03:30:00+02:00
      {kBerlin, 4204749600u, 4204756800u, 4204749600u},  // 2037-03-29T04:00:00+02:00
      {kBerlin, 4222886399u, 4222893599u, 4222886399u},  // 2037-10-25T01:59:59+02:00
      {kBerlin, 4222889999u, 4222897199u, 4222893599u},  // 2037-10-25T02:59:59+02:00
      {kBerlin, 4222890000u, 4222893600u, 4222890000u},  // 2037-10-25T02:00:00+01:00
      {kBerlin, 4222891800u, 4222895400u, 4222891800u},  // 2037-10-25T02:30:00+01:00
      {kBerlin, 4222893600u, 4222897200u, 4222893600u},  // 2037-10-25T03:00:00+01:00
      {kSydney, 2877173999u, 2877213599u, 2877173999u},  // 1995-03-05T01:59:59+11:00
      {kSydney, 2877177599u, 2877217199u, 2877181199u},  // 1995-03-05T02:59:59+11:00
      {kSydney, 2877177600u, 2877213600u, 2877177600u},  // 1995-03-05T02:00:00+10:00
      {kSydney, 2877179400u, 2877215400u, 2877179400u},  // 1995-03-05T02:30:00+10:00
      {kSydney, 2877181200u, 2877217200u, 2877181200u},  // 1995-03-05T03:00:00+10:00
      {kSydney, 2897737199u, 2897773199u, 2897737199u},  // 1995-10-29T00:59:59+10:00
      {kSydney, 2897740799u, 2897776799u, 2897740799u},  // 1995-10-29T01:59:59+10:00
      {kSydney, 2897740800u, 2897780400u, 2897740800u},  // 1995-10-29T03:00:00+11:00
      {kSydney, 2897742600u, 2897782200u, 2897742600u},  // 1995-10-29T03:30:00+11:00
      {kSydney, 2897744400u, 2897784000u, 2897744400u},  // 1995-10-29T04:00:00+11:00
      {kSydney, 2911042799u, 2911082399u, 2911042799u},  // 1996-03-31T01:59:59+11:00
      {kSydney, 2911046399u, 2911085999u, 2911049999u},  // 1996-03-31T02:59:59+11:00
      {kSydney, 2911046400u, 2911082400u, 2911046400u},  // 1996-03-31T02:00:00+10:00
      {kSydney, 2911048200u, 2911084200u, 2911048200u},  // 1996-03-31T02:30:00+10:00
      {kSydney, 2911050000u, 2911086000u, 2911050000u},  // 1996-03-31T03:00:00+10:00
      {kSydney, 2929186799u, 2929222799u, 2929186799u},  // 1996-10-27T00:59:59+10:00
      {kSydney, 2929190399u, 2929226399u, 2929190399u},  // 1996-10-27T01:59:59+10:00
      {kSydney, 2929190400u, 2929230000u, 2929190400u},  // 1996-10-27T03:00:00+11:00
      {kSydney, 2929192200u, 2929231800u, 2929192200u},  // 1996-10-27T03:30:00+11:00
      {kSydney, 2929194000u, 2929233600u, 2929194000u},  // 1996-10-27T04:00:00+11:00
      {kSydney, 3036841199u, 3036880799u, 3036841199u},  // 2000-03-26T01:59:59+11:00
      {kSydney, 3036844799u, 3036884399u, 3036848399u},  // 2000-03-26T02:59:59+11:00
      {kSydney, 3036844800u, 3036880800u, 3036844800u},  // 2000-03-26T02:00:00+10:00
      {kSydney, 3036846600u, 3036882600u, 3036846600u},  // 2000-03-26T02:30:00+10:00
      {kSydney, 3036848400u, 3036884400u, 3036848400u},  // 2000-03-26T03:00:00+10:00
      {kSydney, 3050146799u, 3050182799u, 3050146799u},  // 2000-08-27T00:59:59+10:00
      {kSydney, 3050150399u, 3050186399u, 3050150399u},  // 2000-08-27T01:59:59+10:00
      {kSydney, 3050150400u, 3050190000u, 3050150400u},  // 2000-08-27T03:00:00+11:00
      {kSydney, 3050152200u, 3050191800u, 3050152200u},  // 2000-08-27T03:30:00+11:00
      {kSydney, 3050154000u, 3050193600u, 3050154000u},  // 2000-08-27T04:00:00+11:00
      {kSydney, 3226748399u, 3226787999u, 3226748399u},  // 2006-04-02T01:59:59+11:00
      {kSydney, 3226751999u, 3226791599u, 3226755599u},  // 2006-04-02T02:59:59+11:00
      {kSydney, 3226752000u, 3226788000u, 3226752000u},  // 2006-04-02T02:00:00+10:00
      {kSydney, 3226753800u, 3226789800u, 3226753800u},  // 2006-04-02T02:30:00+10:00
      {kSydney, 3226755600u, 3226791600u, 3226755600u},  // 2006-04-02T03:00:00+10:00
      {kSydney, 3244892399u, 3244928399u, 3244892399u},  // 2006-10-29T00:59:59+10:00
      {kSydney, 3244895999u, 3244931999u, 3244895999u},  // 2006-10-29T01:59:59+10:00
      {kSydney, 3244896000u, 3244935600u, 3244896000u},  // 2006-10-29T03:00:00+11:00
      {kSydney, 3244897800u, 3244937400u, 3244897800u},  // 2006-10-29T03:30:00+11:00
      {kSydney, 3244899600u, 3244939200u, 3244899600u},  // 2006-10-29T04:00:00+11:00
      {kSydney, 3257593199u, 3257632799u, 3257593199u},  // 2007-03-25T01:59:59+11:00
      {kSydney, 3257596799u, 3257636399u, 3257600399u},  // 2007-03-25T02:59:59+11:00
      {kSydney, 3257596800u, 3257632800u, 3257596800u},  // 2007-03-25T02:00:00+10:00
      {kSydney, 3257598600u, 3257634600u, 3257598600u},  // 2007-03-25T02:30:00+10:00
      {kSydney, 3257600400u, 3257636400u, 3257600400u},  // 2007-03-25T03:00:00+10:00
      {kSydney, 3276341999u, 3276377999u, 3276341999u},  // 2007-10-28T00:59:59+10:00
      {kSydney, 3276345599u, 3276381599u, 3276345599u},  // 2007-10-28T01:59:59+10:00
      {kSydney, 3276345600u, 3276385200u, 3276345600u},  // 2007-10-28T03:00:00+11:00
      {kSydney, 3276347400u, 3276387000u, 3276347400u},  // 2007-10-28T03:30:00+11:00
      {kSydney, 3276349200u, 3276388800u, 3276349200u},  // 2007-10-28T04:00:00+11:00
      {kSydney, 3795260399u, 3795299999u, 3795260399u},  // 2024-04-07T01:59:59+11:00
      {kSydney, 3795263999u, 3795303599u, 3795267599u},  // 2024-04-07T02:59:59+11:00
      {kSydney, 3795264000u, 3795300000u, 3795264000u},  // 2024-04-07T02:00:00+10:00
      {kSydney, 3795265800u, 3795301800u, 3795265800u},  // 2024-04-07T02:30:00+10:00
      {kSydney, 3795267600u, 3795303600u, 3795267600u},  // 2024-04-07T03:00:00+10:00
      {kSydney, 3810985199u, 3811021199u, 3810985199u},  // 2024-10-06T00:59:59+10:00
      {kSydney, 3810988799u, 3811024799u, 3810988799u},  // 2024-10-06T01:59:59+10:00
      {kSydney, 3810988800u, 3811028400u, 3810988800u},  // 2024-10-06T03:00:00+11:00
      {kSydney, 3810990600u, 3811030200u, 3810990600u},  // 2024-10-06T03:30:00+11:00
      {kSydney, 3810992400u, 3811032000u, 3810992400u},  // 2024-10-06T04:00:00+11:00
      {kSydney, 4205314799u, 4205354399u, 4205314799u},  // 2037-04-05T01:59:59+11:00
      {kSydney, 4205318399u, 4205357999u, 4205321999u},  // 2037-04-05T02:59:59+11:00
      {kSydney, 4205318400u, 4205354400u, 4205318400u},  // 2037-04-05T02:00:00+10:00
      {kSydney, 4205320200u, 4205356200u, 4205320200u},  // 2037-04-05T02:30:00+10:00
      {kSydney, 4205322000u, 4205358000u, 4205322000u},  // 2037-04-05T03:00:00+10:00
      {kSydney, 4221039599u, 4221075599u, 4221039599u},  // 2037-10-04T00:59:59+10:00
      {kSydney, 4221043199u, 4221079199u, 4221043199u},  // 2037-10-04T01:59:59+10:00
      {kSydney, 4221043200u, 4221082800u, 4221043200u},  // 2037-10-04T03:00:00+11:00
      {kSydney, 4221045000u, 4221084600u, 4221045000u},  // 2037-10-04T03:30:00+11:00
      {kSydney, 4221046800u, 4221086400u, 4221046800u},  // 2037-10-04T04:00:00+11:00
};

TEST_F(Zones, ConvertsLikeZoneinfoAroundEveryChange) {
  for (const Row& r : kRows) {
    SCOPED_TRACE(::testing::Message() << "kRows row " << (&r - &kRows[0]));
    EXPECT_EQ(r.local, ZQConvertTime(r.utc, kZQUTCZone, r.zone)) << r.zone << " utc " << r.utc;
    EXPECT_EQ(r.utcOfLocal, ZQConvertTime(r.local, r.zone, kZQUTCZone)) << r.zone << " local " << r.local;
  }
}

// Memory running out in the middle of a zone's expansion, at every
// allocation it makes in turn: the zone is left unexpanded and free, and the
// next lookup expands it afresh and answers right. (A flag left set would
// make every later lookup of the zone give up, on any thread but the main
// thread, or wait forever on it.)
TEST_F(Zones, AllocationFailureDuringExpansionLeavesTheZoneFree) {
  const Row& r = kRows[2];
  std::thread([] { ZQSetMainThread(); }).join();  // this thread gives up, never waits
  long failures = 0;
  for (long n = 1; n < 100000; ++n) {
    SCOPED_TRACE(n);
    ZQUnLoadTimeZoneData();
    ASSERT_EQ(0, ZQLoadTimeZonesFromText(kZoneList, kZoneText));  // nothing expanded yet
    bool threw = false;
    {
      ScopedAllocationFailure fail(n);
      try {
        ZQConvertTime(r.utc, kZQUTCZone, r.zone);
      } catch (const std::bad_alloc&) {
        threw = true;
      }
      if (!threw && clib_failure_pending()) break;  // the expansion makes fewer than n
    }
    failures += threw ? 1 : 0;
    ASSERT_EQ(r.local, ZQConvertTime(r.utc, kZQUTCZone, r.zone));
  }
  ZQClearMainThread();
  EXPECT_GT(failures, 0);
}

TEST_F(Zones, FixedCasesComputedByHand) {
  struct Case {
    tZQTime sec;
    tZQTimeZone from, to;
    tZQTime want;
    const char* why;
  } cases[] = {
      {At(2020, 7, 1), kZQUTCZone, kKolkata, At(2020, 7, 1, 5, 30), "no rules"},
      {At(2020, 7, 1), kZQUTCZone, kTokyo, At(2020, 7, 1, 9), "rules that ended in 1951"},
      {At(2020, 7, 1), kZQUTCZone, kFixedSaving, At(2020, 7, 1, 3), "fixed saving 1:00"},
      {At(2020, 7, 1, 12), kNewYorkByLink, kNewYork, At(2020, 7, 1, 12), "a link's zone"},
      {At(2020, 7, 1, 12), kNewYork, kBerlin, At(2020, 7, 1, 18), "zone to zone"},
      {At(2020, 1, 1, 12), kSydney, kNewYork, At(2019, 12, 31, 20), "across the year"},
      // The hour skipped in spring reads as daylight time, the repeated one
      // in autumn as standard time.
      {At(2020, 3, 8, 2, 30), kNewYork, kZQUTCZone, At(2020, 3, 8, 6, 30), "skipped hour"},
      {At(2020, 11, 1, 1, 30), kNewYork, kZQUTCZone, At(2020, 11, 1, 6, 30), "repeated hour"},
      // Before 1995 the offsets in force on 1995-01-01 apply.
      {At(1990, 7, 1, 12), kZQUTCZone, kNewYork, At(1990, 7, 1, 7), "before 1995: EST"},
      {At(1990, 7, 1, 12), kZQUTCZone, kSydney, At(1990, 7, 1, 23), "before 1995: AEDT"},
      // Sun>=9 is read as the second Sunday: 2015-03-08, where zic says 03-15.
      {At(2015, 3, 8, 7), kZQUTCZone, kNinth, At(2015, 3, 8, 3), "Sun>=9, after"},
      {At(2015, 3, 8, 6, 59, 59), kZQUTCZone, kNinth, At(2015, 3, 8, 1, 59, 59), "Sun>=9, before"},
      // Unknown zones and zones without lines leave the time alone.
      {At(2020, 7, 1), kZQUTCZone, kNoRecords, At(2020, 7, 1), "no Zone lines"},
      {At(2020, 7, 1), kUnregistered, kBerlin, At(2020, 7, 1), "unregistered"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.want, ZQConvertTime(c.sec, c.from, c.to)) << c.why;
}

TEST_F(Zones, OffsetsAndValidity) {
  tINT32 total = 1, nominal = 1, saving = 1;
  EXPECT_TRUE(ZQGetUTCOffsetFromTZ(At(2020, 7, 1), false, kBerlin, &total, &nominal, &saving));
  EXPECT_EQ(7200, total);
  EXPECT_EQ(3600, nominal);
  EXPECT_EQ(3600, saving);
  EXPECT_TRUE(ZQGetUTCOffsetFromTZ(At(2020, 7, 1), true, kNewYork, nullptr, nullptr, nullptr));
  EXPECT_FALSE(ZQGetUTCOffsetFromTZ(At(2020, 7, 1), false, kNoRecords, &total, &nominal, &saving));
  EXPECT_EQ(0, total);
  EXPECT_EQ(0, nominal);
  EXPECT_EQ(0, saving);
  EXPECT_FALSE(ZQGetUTCOffsetFromTZ(At(2020, 7, 1), false, 0, &total, nullptr, nullptr));
  EXPECT_EQ(-14400, ZQTimeAndTimeZoneToUTCOffset(At(2020, 7, 1), kNewYork));
  EXPECT_EQ(0, ZQTimeAndTimeZoneToUTCOffset(At(2020, 7, 1), kUnregistered));

  EXPECT_TRUE(ZQIsValidTimeZone(0));
  EXPECT_TRUE(ZQIsValidTimeZone(kNewYork));
  EXPECT_TRUE(ZQIsValidTimeZone(kNoRecords));  // registered: valid, though it has no table
  EXPECT_FALSE(ZQIsValidTimeZone(kUnregistered));

  EXPECT_EQ(kNewYork, ZQStandardZoneNameToTZ("America/New_York"));
  EXPECT_EQ(kNewYork, ZQStandardZoneNameToTZ("NewYork"));  // alias, control character removed
  EXPECT_EQ(kNewYorkByLink, ZQStandardZoneNameToTZ("US/Eastern"));
  EXPECT_EQ(0, ZQStandardZoneNameToTZ("america/new_york"));
  const unsigned char pascal[] = "\x0c" "Asia/Kolkata";
  EXPECT_EQ(kKolkata, ZQStandardZoneNameToTZ(pascal));
}

TEST_F(Zones, TablesStartIn1995AndDropRepeats) {
  const tExpZoneInfo* e = nullptr;
  tUINT32 n = 0;
  ASSERT_TRUE(ZQGetRawTZData(kTokyo, At(2030, 1, 1), false, &e, &n));
  EXPECT_EQ(1u, n);  // its rules changed nothing after 1995
  EXPECT_EQ(At(1995, 1, 1), e->Start);
  EXPECT_EQ(32400, e->ZoneOffset);
  EXPECT_EQ(0, e->RuleOffset);
  EXPECT_EQ(nullptr, e->pRule);

  ASSERT_TRUE(ZQGetRawTZData(kNewYork, 0, false, &e, &n));
  EXPECT_EQ(At(1995, 1, 1), e->Start);  // the LMT line ended in 1883: skipped
  EXPECT_EQ(-18000, e->ZoneOffset);
  // The first entry and two changes a year from 1995 to the clock's end.
  EXPECT_EQ(1u + 2 * (2039 - 1995 + 1), n);
  for (tUINT32 i = 1; i < n; ++i) {
    EXPECT_LT(e[i - 1].Start, e[i].Start);
    EXPECT_NE(e[i - 1].RuleOffset, e[i].RuleOffset);
    ASSERT_NE(nullptr, e[i].pRule);
  }
  // The entry of a time counts the entries to the table's end.
  tUINT32 rest = 0;
  ASSERT_TRUE(ZQGetRawTZData(kNewYork, At(2039, 12, 1), true, &e, &rest));
  EXPECT_EQ(1u, rest);
  EXPECT_EQ(-18000, e->ZoneOffset + e->RuleOffset);

  ASSERT_TRUE(ZQGetRawTZData(kSydney, 0, false, &e, &n));
  EXPECT_EQ(3600, e->RuleOffset);  // daylight saving in force on 1995-01-01

  EXPECT_FALSE(ZQGetRawTZData(kZQUTCZone, 0, false, &e, &n));
  EXPECT_FALSE(ZQGetRawTZData(0, 0, false, &e, &n));
  EXPECT_FALSE(ZQGetRawTZData(kNoRecords, 0, false, &e, &n));
}

TEST(ZoneTable, ReloadAndUnload) {
  ASSERT_EQ(0, ZQLoadTimeZonesFromText(kZoneList, kZoneText));
  EXPECT_EQ(At(2020, 7, 1, 2), ZQConvertTime(At(2020, 7, 1), kZQUTCZone, kBerlin));
  ASSERT_EQ(0, ZQLoadTimeZonesFromText("Europe/Berlin=1031", "Zone Europe/Berlin 3:00 - X"));
  EXPECT_EQ(At(2020, 7, 1, 3), ZQConvertTime(At(2020, 7, 1), kZQUTCZone, kBerlin));
  EXPECT_FALSE(ZQIsValidTimeZone(kNewYork));
  ZQUnLoadTimeZoneData();
  EXPECT_EQ(0u, ZQGetTimeZoneDataRevision());
}

// A zone being expanded elsewhere: a thread other than the main thread gives
// up at once, the main thread waits for the expansion to finish.
TEST(ZoneTable, ExpandingFlagMakesOtherThreadsGiveUpAndTheMainThreadWait) {
  CTZManager manager;
  tZoneInfo zone;
  zone.Expanding = true;
  ZQSetMainThread();
  bool other = true;
  std::thread([&] { other = ExpandZone(manager, &zone); }).join();
  EXPECT_FALSE(other);

  std::atomic<bool> finished{false};
  std::thread expander([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    finished = true;
    zone.Expanded.store(true);
    zone.Expanding.store(false);
  });
  EXPECT_TRUE(ExpandZone(manager, &zone));
  EXPECT_TRUE(finished);
  expander.join();
  ZQClearMainThread();
}

// The index answers what a binary search answers: the number of entries
// starting at or before a limit. Tables with entries on and beside the
// index's span boundaries, several in one span, equal starts, and both ends
// of the clock; limits around every start and boundary and outside the clock.
TEST(ZoneTable, IndexCountsEntriesLikeABinarySearch) {
  constexpr tZQTime kSpan = tZQTime(1) << 22;
  const std::vector<std::vector<tZQTime>> tables = {
      {},
      {0},
      {kZQTimeMax},
      {2871763200u},
      {2871763200u, 2871763200u, 2871766800u, 2889000000u},
      {5 * kSpan - 1, 5 * kSpan, 5 * kSpan + 1, 7 * kSpan, 9 * kSpan - 1},
      {0, kSpan, 2 * kSpan, 1000 * kSpan, kZQTimeMax - 1, kZQTimeMax, kZQTimeMax},
  };
  for (const std::vector<tZQTime>& starts : tables) {
    SCOPED_TRACE(::testing::Message() << "table of " << starts.size());
    std::vector<tExpZoneInfo> table;
    for (tZQTime start : starts) table.push_back({start, 0, 0, nullptr, nullptr});
    CExpZoneIndex index;
    index.Build(table);
    std::vector<tINT64> limits = {-1, 0, 1, tINT64(kZQTimeMax), tINT64(kZQTimeMax) + 1,
                                  tINT64(kZQTimeMax) + 16 * 86400};
    for (tINT64 span = 0; span <= 1024; ++span)
      for (tINT64 d : {-1, 0, 1}) limits.push_back(span * kSpan + d);
    for (tZQTime start : starts)
      for (tINT64 d : {-1, 0, 1}) limits.push_back(tINT64(start) + d);
    for (tINT64 limit : limits) {
      const size_t want = size_t(
          std::upper_bound(table.begin(), table.end(), limit,
                           [](tINT64 t, const tExpZoneInfo& e) { return t < tINT64(e.Start); }) -
          table.begin());
      ASSERT_EQ(want, index.EntriesUpTo(table, limit)) << limit;
    }
  }
}

// Lookups through the index agree with the binary search over the whole
// table in every zone of the sample data: around every change (the hours on
// either side, where the wall clock skips or repeats), at the index's span
// boundaries and at the ends of the clock, as UTC and as wall-clock times.
TEST(ZoneTable, IndexedLookupsAgreeWithTheSearchInEveryZone) {
  std::ifstream in(CLIB_TEST_BUILD_DIR "/localize.rez", std::ios::binary);
  ASSERT_TRUE(in.good()) << "the sample localize.rez is built with the tests";
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  CMemFile file;
  ZQHandle h = 0;
  ASSERT_EQ(memNoErr, ZQPtrToHandle(bytes.data(), &h, bytes.size()));
  ASSERT_EQ(fsOK, file.IByHandle(&h));
  CRezFmt fork;
  ASSERT_EQ(0, fork.IByOpenFile(&file));
  auto text = [&](int id) {
    size_t size = 0;
    ZQHandle r = fork.GetResource(tINT32(ZQFourCC('Z', 'Q', 't', 'z')), id);
    const char* p = static_cast<const char*>(ZQLockSized(r, &size));
    std::string s = p != nullptr ? std::string(p, size) : std::string();
    if (p != nullptr) ZQUnLock(r);
    return s;
  };
  const std::string list = text(99), rules = text(100);
  ASSERT_EQ(0, ZQLoadTimeZonesFromText(list.c_str(), rules.c_str()));
  std::vector<tZQTimeZone> codes;
  for (size_t at = list.find('='); at != std::string::npos; at = list.find('=', at + 1))
    codes.push_back(tZQTimeZone(std::atoi(list.c_str() + at + 1)));
  ASSERT_GT(codes.size(), 300u);

  constexpr tINT64 kSpan = tINT64(1) << 22;
  size_t compared = 0;
  for (tZQTimeZone code : codes) {
    const tExpZoneInfo* first = nullptr;
    tUINT32 n = 0;
    if (!ZQGetRawTZData(code, 0, false, &first, &n)) continue;  // no rules
    const std::vector<tExpZoneInfo> table(first, first + n);
    std::vector<tINT64> times = {0, 1, tINT64(kZQTimeMax) - 16 * 86400, tINT64(kZQTimeMax)};
    for (tINT64 span = tINT64(table.front().Start) / kSpan; span <= tINT64(table.back().Start) / kSpan + 1;
         ++span)
      for (tINT64 d : {-86400 * 16 - 1, -86400 * 16, -1, 0, 1}) times.push_back(span * kSpan + d);
    for (const tExpZoneInfo& e : table)
      for (tINT64 d : {-90000, -7201, -7200, -3601, -3600, -1, 0, 1, 3599, 3600, 7199, 7200, 90000})
        times.push_back(tINT64(e.Start) + d);
    for (tINT64 t : times) {
      if (t < 0 || t > tINT64(kZQTimeMax)) continue;
      for (bool utc : {false, true}) {
        const tExpZoneInfo* found = nullptr;
        tUINT32 rest = 0;
        ASSERT_TRUE(ZQGetRawTZData(code, tZQTime(t), utc, &found, &rest));
        const long want = FindEffectiveExpZoneInfo(table, tZQTime(t), utc);
        ASSERT_EQ(want, found - first) << "zone " << code << " time " << t << " utc " << utc;
        ASSERT_EQ(n - tUINT32(want), rest);
        ++compared;
      }
    }
  }
  EXPECT_GT(compared, 100000u);
  ZQUnLoadTimeZoneData();
}

TEST(ZoneTable, EffectiveEntryOfWallAndUTCTimes) {
  // EST, then EDT from 02:00 wall, then EST from 02:00 EDT wall.
  std::vector<tExpZoneInfo> t = {{1000000, -18000, 0, nullptr, nullptr},
                                 {2000000, -18000, 3600, nullptr, nullptr},
                                 {3000000, -18000, 0, nullptr, nullptr}};
  struct Case {
    tZQTime time;
    bool utc;
    long want;
  } cases[] = {
      {0, false, 0},           {1999999, false, 0},   {2000000, false, 1},
      {2996399, false, 1},     {2996400, false, 2},   // the repeated hour is standard
      {2017999, true, 0},      {2018000, true, 1},    // 02:00 EST is 07:00 UTC
      {3014399, true, 1},      {3014400, true, 2},    // 02:00 EDT is 06:00 UTC
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.want, FindEffectiveExpZoneInfo(t, c.time, c.utc)) << c.time << " " << c.utc;
  EXPECT_EQ(-1, FindEffectiveExpZoneInfo({}, 5, false));
}

}  // namespace
