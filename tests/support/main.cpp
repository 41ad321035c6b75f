// Entry of every unit-test binary: runs a child body when asked to, the
// GoogleTest suite otherwise.
#include "tests/support/support.h"

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    if (child_dispatch(argc, argv))
        return 0;
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
