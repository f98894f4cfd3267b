// Stand-ins for a damaged dial-up library.
#ifdef NULL_FACTORY
class Dialup;
extern "C" __attribute__((visibility("default"))) Dialup* createDialup() {
    return nullptr;
}
#else
extern "C" __attribute__((visibility("default"))) int createDialupMissing() {
    return 0;
}
#endif
