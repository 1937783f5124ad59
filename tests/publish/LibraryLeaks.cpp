// libmosquitto 2.0.11 keeps one OpenSSL UI method (UI_create_method) for the life of the
// process once a TLS connection was tried, and mosquitto_lib_cleanup does not free it: not
// a leak of ours. libcrypto has no frame pointers, so the sanitizer's fast unwinder sees
// only libcrypto's own frames; nothing here allocates through libcrypto but the library.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libcrypto.so\n";
}
