// zemlar: the machine and its batch processor.
#include <cstdio>

int main() {
    std::puts("ZEMLAR 2.10");
    return 0;
}
