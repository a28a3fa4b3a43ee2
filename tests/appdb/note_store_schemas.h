// Table layouts of the newer notes store (NoteStore.sqlite): the shared ones
// (tests/common/ios_table_layouts.h), by their names here.
#pragma once

#include "tests/common/ios_table_layouts.h"

namespace appdb_test {

using namespace retrivo::ios_layouts;

}  // namespace appdb_test
