/*
 * Runs the built vion program through a shell, expecting exit code 0 and contract 1 in its output.
 */
#include <gtest/gtest.h>
#include <cstdio>
#include <string>

TEST(Esqueleto, VionAnswersVersion) {
    FILE* p = popen(VION_BUILD_DIR "/vion version", "r");
    ASSERT_NE(p, nullptr);
    char buf[256] = {0};
    std::string out;
    while (fgets(buf, sizeof buf, p)) out += buf;
    EXPECT_EQ(pclose(p), 0);
    EXPECT_NE(out.find("\"contrato\": 1"), std::string::npos);
}
