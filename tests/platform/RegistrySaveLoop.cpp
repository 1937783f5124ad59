// The child of the crash-safety test: saves one generation of settings after another
// into the file named by its argument until it is killed. It writes one byte to its
// standard output once the first save is complete.

#include "RegistryGeneration.h"

#include <cstdio>
#include <unistd.h>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FILE\n", argv[0]);
        return 2;
    }
    try {
        TRegistryStore store(argv[1], RegistryGeneration::Key);
        int32_t generation = 0;
        if (store.OpenKey(false)) {
            generation = RegistryGeneration::Check(store);
            store.CloseKey();
            if (generation < 0)
                return 1;
        }
        bool announced = false;
        for (;;) {
            ++generation;
            store.OpenKey(true);
            RegistryGeneration::Write(store, generation);
            store.CloseKey();
            if (!announced)
                announced = ::write(STDOUT_FILENO, "s", 1) == 1;
        }
    } catch (const ERegistryException& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
}
