// The main function of every test binary: GoogleTest's own, with one addition for CTest. When
// CTest runs a whole test suite in one process it cannot read a skip from the output (a skip
// pattern would also match the output of a suite in which another test failed), so such a run
// names a status in KORVEL_SKIPPED_RUN_STATUS: a run in which every test was skipped, none
// passed and none failed, ends with that status, which CTest reports as skipped.
#include <gtest/gtest.h>

#include <cstdlib>

namespace {

bool every_test_skipped(const ::testing::UnitTest& run) {
    return run.skipped_test_count() > 0 && run.successful_test_count() == 0 && run.failed_test_count() == 0;
}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    const int status = RUN_ALL_TESTS();
    const char* skipped_status = std::getenv("KORVEL_SKIPPED_RUN_STATUS");
    if (status == 0 && skipped_status != nullptr && every_test_skipped(*::testing::UnitTest::GetInstance())) {
        return std::atoi(skipped_status);
    }
    return status;
}
