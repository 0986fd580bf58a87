// finish_run: the exit status of the run status it is given.
#include <gtest/gtest.h>

#include "run/run_control.h"
#include "unit/temp_dir.h"

namespace {

TEST(FinishRun, AnyStatusButZeroIsAFailure)
{
    test::TempDir dir;
    const struct {
        int status;
        int exit_code;
    } cases[] = {{0, 0}, {-1, 1}, {1, 1}, {-2, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        EXPECT_EXIT(finish_run(c.status), testing::ExitedWithCode(c.exit_code), "");
    }
}

}  // namespace
