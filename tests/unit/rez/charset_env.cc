// Every test of the resource layer runs with the generated character-set
// tables: string lookups convert legacy charsets through the translators.
#include <gtest/gtest.h>

#include "charset_tables.h"

namespace {

class CharsetTables : public ::testing::Environment {
 public:
  void SetUp() override { ASSERT_TRUE(charset_tables::UseGeneratedCharsetTables()); }
};

::testing::Environment* const kCharsetTables = ::testing::AddGlobalTestEnvironment(new CharsetTables);

}  // namespace
