#include <cstdio>

int main() {
    std::puts("Vellumo: not built yet.");
    return 0;
}
