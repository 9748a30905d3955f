// libcurl, loaded on first use.
//
// Debian's libcurl pulls in some thirty shared libraries (LDAP, Kerberos,
// SASL, GnuTLS, SSH, RTMP …). Linked normally, the loader maps and relocates
// all of them before main() even for `vt --version`, which then costs more
// than everything else a short command does. These definitions stand in for
// the few libcurl entry points the client uses and load the real library
// with dlopen the first time one is called, so only commands that go online
// pay for it. A missing library fails the call the way libcurl reports
// failure (a null handle or an error code), never a crash.
#include <curl/curl.h>
#include <dlfcn.h>

#include <cstdarg>
#include <mutex>

namespace {

struct CurlApi {
  CURLcode (*global_init)(long) = nullptr;
  CURL* (*easy_init)() = nullptr;
  CURLcode (*easy_setopt)(CURL*, CURLoption, ...) = nullptr;
  CURLcode (*easy_perform)(CURL*) = nullptr;
  CURLcode (*easy_getinfo)(CURL*, CURLINFO, ...) = nullptr;
  void (*easy_cleanup)(CURL*) = nullptr;
  const char* (*easy_strerror)(CURLcode) = nullptr;
  void (*free_)(void*) = nullptr;
  CURLSH* (*share_init)() = nullptr;
  CURLSHcode (*share_setopt)(CURLSH*, CURLSHoption, ...) = nullptr;
  curl_slist* (*slist_append)(curl_slist*, const char*) = nullptr;
  void (*slist_free_all)(curl_slist*) = nullptr;
  CURLU* (*url)() = nullptr;
  void (*url_cleanup)(CURLU*) = nullptr;
  CURLUcode (*url_get)(CURLU*, CURLUPart, char**, unsigned int) = nullptr;
  CURLUcode (*url_set)(CURLU*, CURLUPart, const char*, unsigned int) = nullptr;
  bool ok = false;
};

template <typename F>
bool bind(void* lib, const char* name, F& slot) {
  slot = reinterpret_cast<F>(dlsym(lib, name));
  return slot != nullptr;
}

const CurlApi& api() {
  static CurlApi a;
  static std::once_flag once;
  std::call_once(once, [] {
    void* lib = dlopen("libcurl.so.4", RTLD_NOW | RTLD_GLOBAL);
    if (lib == nullptr) return;
    a.ok = bind(lib, "curl_global_init", a.global_init) && bind(lib, "curl_easy_init", a.easy_init) &&
           bind(lib, "curl_easy_setopt", a.easy_setopt) && bind(lib, "curl_easy_perform", a.easy_perform) &&
           bind(lib, "curl_easy_getinfo", a.easy_getinfo) && bind(lib, "curl_easy_cleanup", a.easy_cleanup) &&
           bind(lib, "curl_easy_strerror", a.easy_strerror) && bind(lib, "curl_free", a.free_) &&
           bind(lib, "curl_share_init", a.share_init) && bind(lib, "curl_share_setopt", a.share_setopt) &&
           bind(lib, "curl_slist_append", a.slist_append) && bind(lib, "curl_slist_free_all", a.slist_free_all) &&
           bind(lib, "curl_url", a.url) && bind(lib, "curl_url_cleanup", a.url_cleanup) &&
           bind(lib, "curl_url_get", a.url_get) && bind(lib, "curl_url_set", a.url_set);
  });
  return a;
}

}  // namespace

extern "C" {

CURLcode curl_global_init(long flags) { return api().ok ? api().global_init(flags) : CURLE_FAILED_INIT; }

CURL* curl_easy_init() { return api().ok ? api().easy_init() : nullptr; }

// The option number tells the argument's type, as in libcurl itself.
CURLcode curl_easy_setopt(CURL* curl, CURLoption option, ...) {
  if (!api().ok) return CURLE_FAILED_INIT;
  va_list ap;
  va_start(ap, option);
  CURLcode rc;
  if (option < CURLOPTTYPE_OBJECTPOINT) {
    rc = api().easy_setopt(curl, option, va_arg(ap, long));
  } else if (option < CURLOPTTYPE_OFF_T) {
    // Object and function pointers are passed alike on the platforms we build for.
    rc = api().easy_setopt(curl, option, va_arg(ap, void*));
  } else if (option < CURLOPTTYPE_BLOB) {
    rc = api().easy_setopt(curl, option, va_arg(ap, curl_off_t));
  } else {
    rc = api().easy_setopt(curl, option, va_arg(ap, void*));
  }
  va_end(ap);
  return rc;
}

CURLcode curl_easy_perform(CURL* curl) { return api().ok ? api().easy_perform(curl) : CURLE_FAILED_INIT; }

// Every information query takes one pointer to the result.
CURLcode curl_easy_getinfo(CURL* curl, CURLINFO info, ...) {
  if (!api().ok) return CURLE_FAILED_INIT;
  va_list ap;
  va_start(ap, info);
  CURLcode rc = api().easy_getinfo(curl, info, va_arg(ap, void*));
  va_end(ap);
  return rc;
}

void curl_easy_cleanup(CURL* curl) {
  if (api().ok) api().easy_cleanup(curl);
}

const char* curl_easy_strerror(CURLcode code) {
  return api().ok ? api().easy_strerror(code) : "libcurl could not be loaded";
}

void curl_free(void* p) {
  if (api().ok) api().free_(p);
}

CURLSH* curl_share_init() { return api().ok ? api().share_init() : nullptr; }

CURLSHcode curl_share_setopt(CURLSH* share, CURLSHoption option, ...) {
  if (!api().ok) return CURLSHE_NOT_BUILT_IN;
  va_list ap;
  va_start(ap, option);
  CURLSHcode rc;
  if (option == CURLSHOPT_SHARE || option == CURLSHOPT_UNSHARE) {
    rc = api().share_setopt(share, option, va_arg(ap, long));
  } else {
    rc = api().share_setopt(share, option, va_arg(ap, void*));
  }
  va_end(ap);
  return rc;
}

curl_slist* curl_slist_append(curl_slist* list, const char* s) {
  return api().ok ? api().slist_append(list, s) : nullptr;
}

void curl_slist_free_all(curl_slist* list) {
  if (api().ok) api().slist_free_all(list);
}

CURLU* curl_url() { return api().ok ? api().url() : nullptr; }

void curl_url_cleanup(CURLU* u) {
  if (api().ok) api().url_cleanup(u);
}

CURLUcode curl_url_get(CURLU* u, CURLUPart part, char** out, unsigned int flags) {
  return api().ok ? api().url_get(u, part, out, flags) : CURLUE_OUT_OF_MEMORY;
}

CURLUcode curl_url_set(CURLU* u, CURLUPart part, const char* content, unsigned int flags) {
  return api().ok ? api().url_set(u, part, content, flags) : CURLUE_OUT_OF_MEMORY;
}

}  // extern "C"
