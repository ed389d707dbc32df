// Benchmark of the C evaluator: build (parse) + validate + evaluate + format
// per second over a set of typical expressions on the fake host.
#include <cstdio>
#include <cstdlib>

#include "cside.hpp"

int main(int argc, char **argv) {
    double seconds = argc > 1 ? std::atof(argv[1]) : 2.0;
    if (!cside::start()) {
        std::fprintf(stderr, "evaluator libraries not found\n");
        return 1;
    }
    cside::Rate r = cside::run(cside::kExpressions, cside::kCount, seconds);
    std::printf("%lu expressions in %.2f s: %.0f build+validate+evaluate+format per second (%lu failed)\n", r.done,
                r.elapsed, r.done / r.elapsed, r.failed);
    return r.failed ? 1 : 0;
}
