// Table layouts of real iOS databases, as the phone creates them: the
// shared ones of tests/common/ios_table_layouts.h, by their names here.
#pragma once

#include "tests/common/ios_table_layouts.h"

namespace appdb_test {

using namespace retrivo::ios_layouts;

}  // namespace appdb_test
