// libmosquitto 2.0.11 keeps one OpenSSL UI method for the life of the process once a TLS
// connection was tried, and mosquitto_lib_cleanup does not free it: not a leak of ours.
// libcrypto has no frame pointers, so the suppression needs the slow, complete unwinder
// to see the frame it names.
extern "C" const char* __asan_default_options()
{
    return "fast_unwind_on_malloc=0";
}

extern "C" const char* __lsan_default_suppressions()
{
    return "leak:UI_create_method\n";
}
