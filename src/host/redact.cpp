/*
 * Masks credentials in text before it is logged or shown. Redact runs two global regex
 * replacements: one for the two segments after a stream path's kind, one for the value of each
 * secret-named parameter. RedactURL first replaces the user information through libcurl's URL
 * parser and then applies Redact to the rebuilt URL.
 */
#include "host/redact.h"

#include <curl/curl.h>
#include <re2/re2.h>

#include <memory>

namespace zarvin {
namespace {

// Compiled once; RE2 objects are safe to share between threads.
const RE2& streamPath() {
  static const RE2 re(R"((?i)/(live|movie|series|timeshift)/([^/\s?#]+)/([^/\s?#]+)/)");
  return re;
}

const RE2& secretParam() {
  static const RE2 re(R"((?i)\b(username|password|pass|user|token|api_key)=([^&\s"']+))");
  return re;
}

struct UrlDeleter {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
struct CurlStringDeleter {
  void operator()(char* s) const { curl_free(s); }
};

} // namespace

std::string Redact(std::string_view text) {
  std::string out(text);
  RE2::GlobalReplace(&out, streamPath(), R"(/\1/***/***/)");
  RE2::GlobalReplace(&out, secretParam(), R"(\1=***)");
  return out;
}

std::string RedactURL(std::string_view text) {
  std::unique_ptr<CURLU, UrlDeleter> url(curl_url());
  std::string input(text);
  if (!url || curl_url_set(url.get(), CURLUPART_URL, input.c_str(), CURLU_NON_SUPPORT_SCHEME) !=
                  CURLUE_OK) {
    return Redact(text);
  }
  char* user = nullptr;
  // With no user information the URL is left as written, and only Redact applies.
  if (curl_url_get(url.get(), CURLUPART_USER, &user, 0) != CURLUE_OK)
    return Redact(text);
  curl_free(user);
  curl_url_set(url.get(), CURLUPART_USER, "***", 0);
  curl_url_set(url.get(), CURLUPART_PASSWORD, nullptr, 0);
  char* raw = nullptr;
  if (curl_url_get(url.get(), CURLUPART_URL, &raw, 0) != CURLUE_OK)
    return Redact(text);
  std::unique_ptr<char, CurlStringDeleter> serialised(raw);
  return Redact(serialised.get());
}

} // namespace zarvin
