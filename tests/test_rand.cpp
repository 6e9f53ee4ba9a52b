// The run time's generator: the DOS sequence, shared without lost updates between the
// program's thread and the module player's, and the one libxmp's calls reach.
#include "child.h"
#include "platform/dos/rand.h"

#include <algorithm>
#include <cstdint>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

namespace {

TEST(dos_rand, first_draws_and_the_jitter_residues) {
    srand(1); // the state the run time starts from
    const int expected[] = {262236772, 208042609, 800207362, 428428949};
    const int residues[] = {2, 4, 2, 4};
    for (int i = 0; i < 4; i++) {
        const int r = rand();
        EXPECT_EQ(r, expected[i]) << "draw " << i;
        EXPECT_EQ(r % 5, residues[i]) << "draw " << i;
    }
}

TEST(dos_rand, srand_sets_the_state_itself) {
    srand(262236772u); // not a draw: a state; state 1 and state 1 again must repeat
    const int a = rand();
    srand(262236772u);
    EXPECT_EQ(rand(), a);
    srand(1);
    EXPECT_EQ(rand(), 262236772);
}

TEST(dos_rand, two_threads_drawing_at_once_lose_no_update) {
    constexpr int draws_per_thread = 200000;
    srand(1);
    std::vector<int> a(draws_per_thread), b(draws_per_thread);
    std::thread other([&] {
        for (int &v : b) v = rand();
    });
    for (int &v : a) v = rand();
    other.join();

    std::vector<int> drawn = a;
    drawn.insert(drawn.end(), b.begin(), b.end());
    std::vector<int> sequence;
    uint64_t state = 1;
    for (int i = 0; i < 2 * draws_per_thread; i++) {
        state = state * 0x5851F42D4C957F2DULL + 1;
        sequence.push_back(int((state >> 21) & 0x7FFFFFFF));
    }
    std::sort(drawn.begin(), drawn.end());
    std::sort(sequence.begin(), sequence.end());
    EXPECT_TRUE(drawn == sequence);
}

TEST(dos_rand, shared_libraries_calling_rand_reach_ours) {
    // libxmp.so binds rand through the global scope, which is what RTLD_DEFAULT searches.
    EXPECT_EQ(dlsym(RTLD_DEFAULT, "rand"), reinterpret_cast<void *>(&rand));
    EXPECT_EQ(dlsym(RTLD_DEFAULT, "srand"), reinterpret_cast<void *>(&srand));
}

TEST(dos_rand, the_program_exports_its_rand_to_the_module_player) {
    const child_result r = run_child({"nm", "-D", "--defined-only", MM_EXE});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find(" T rand\n"), std::string::npos) << r.out;
}

} // namespace
