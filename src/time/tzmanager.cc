// The record manager and the enumeration-list reader (tzdata.h).
#include <algorithm>
#include <cstring>
#include <type_traits>

#include "time/tzdata.h"

namespace {

// Bytewise order of length-prefixed names.
int CompareNames(const unsigned char* a, const unsigned char* b) {
  const int n = std::min(a[0], b[0]);
  const int c = std::memcmp(a + 1, b + 1, size_t(n));
  return c != 0 ? c : int(a[0]) - int(b[0]);
}

template <class Record>
void InsertAfterSameName(std::vector<Record>* records, const Record& r) {
  auto at = std::upper_bound(records->begin(), records->end(), r, [](const Record& x, const Record& y) {
    return CompareNames(x.Name, y.Name) < 0;
  });
  records->insert(at, r);
}

template <class Record>
void FindRecords(const std::vector<Record>& records, const unsigned char* name, const Record** first,
                 size_t* count) {
  *first = nullptr;
  *count = 0;
  auto range = std::equal_range(records.begin(), records.end(), name, [](const auto& x, const auto& y) {
    if constexpr (std::is_same_v<std::decay_t<decltype(x)>, Record>)
      return CompareNames(x.Name, y) < 0;
    else
      return CompareNames(x, y.Name) < 0;
  });
  if (range.first == range.second) return;
  *first = &*range.first;
  *count = size_t(range.second - range.first);
}

// A zone's links may lead through a few names; a cycle ends after this many.
constexpr int kMaxLinkSteps = 8;

}  // namespace

void CTZManager::AddZone(const tTZZone& zone) { InsertAfterSameName(&m_Zones, zone); }
void CTZManager::AddRule(const tTZRule& rule) { InsertAfterSameName(&m_Rules, rule); }
void CTZManager::AddLink(const tTZLink& link) { InsertAfterSameName(&m_Links, link); }

void CTZManager::FindZoneRecords(const unsigned char* name, const tTZZone** first,
                                 size_t* count) const {
  FindRecords(m_Zones, name, first, count);
  for (int step = 0; *count == 0 && step < kMaxLinkSteps; ++step) {
    const tTZLink* link;
    size_t nLinks;
    FindRecords(m_Links, name, &link, &nLinks);
    if (nLinks == 0) return;
    name = link->Target;  // the first link of the name wins
    FindRecords(m_Zones, name, first, count);
  }
}

void CTZManager::FindRuleRecords(const unsigned char* name, const tTZRule** first,
                                 size_t* count) const {
  FindRecords(m_Rules, name, first, count);
}

void CTZManager::FreeUnneededSpace() {
  m_Zones.shrink_to_fit();
  m_Rules.shrink_to_fit();
  m_Links.shrink_to_fit();
}

void CTZManager::Reset() {
  m_Zones.clear();
  m_Rules.clear();
  m_Links.clear();
}

// ---- Enumeration lists --------------------------------------------------------

bool CEnumerationReader::Next(std::string* itemText, tINT32* value) {
  if (m_Pos >= m_Len) return false;
  itemText->clear();
  tUINT32 magnitude = 0;  // wraps like the 32-bit accumulator it stands for
  bool inValue = false, hasValue = false, valueEnded = false, negative = false;
  bool overlong = false;
  size_t counted = 0;
  while (m_Pos < m_Len && m_pText[m_Pos] != ';') {
    const char c = m_pText[m_Pos++];
    if (overlong) continue;
    if (++counted > 255) {  // the 256th byte of the item: its text is emptied
      overlong = true;
      itemText->clear();
      continue;
    }
    if (!inValue) {
      if (c == '=') inValue = hasValue = true;
      else itemText->push_back(c);
    } else if (!valueEnded) {
      if (c >= '0' && c <= '9') magnitude = magnitude * 10u + tUINT32(c - '0');
      else if (c == '-') negative = true;
      else if (c != ' ') valueEnded = true;
    }
  }
  if (m_Pos < m_Len) ++m_Pos;  // the ';'
  // An overlong item's value part was cut short: it does not count.
  if (hasValue && !overlong && value != nullptr)
    *value = tINT32(negative ? 0u - magnitude : magnitude);
  return true;
}
