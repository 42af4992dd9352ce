/*
 * Encrypts short text from the page with AES-256-GCM under a per-user key, and decrypts it again,
 * through the secret.protect and secret.unprotect bridge commands. The key comes from the Secret
 * Service keyring when that is enabled and a session bus is set. Otherwise it comes from a key
 * file. Either key is created on first use and then cached in the store. A protected value is
 * kPrefix, one source letter, ':' and base64 of nonce, ciphertext and tag. The letter tells
 * Unprotect which key to fetch. mu_ serialises Protect and Unprotect, and with them the caches.
 */
#include "linux/secret_store.h"

#include <fcntl.h>
#include <libsecret/secret.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace zarvin {
namespace {

// GCM layout: a 12-byte nonce before the ciphertext and a 16-byte tag after it.
constexpr size_t kNonceSize = 12;
constexpr size_t kTagSize = 16;
// Authenticated but not stored, so a value sealed under a different label fails to open.
constexpr std::string_view kAssociated = "zarvin-secret-v1";
constexpr char kFileSource = 'f';
constexpr char kKeyringSource = 'k';

// Static so the pointer stays valid for libsecret; entries are looked up by the single "purpose"
// attribute.
const SecretSchema* keySchema() {
  static const SecretSchema schema = {"app.zarvin.Secret",
                                      SECRET_SCHEMA_NONE,
                                      {{"purpose", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, {}}}};
  return &schema;
}

// Sized for the encoded length, e.g. 32 bytes become 44 characters, then cut to the length
// EVP_EncodeBlock reports.
std::string base64(const unsigned char* data, size_t size) {
  std::string out(4 * ((size + 2) / 3), '\0');
  int n =
      EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), data, static_cast<int>(size));
  out.resize(n);
  return out;
}

// EVP_DecodeBlock counts '=' padding as zero bytes of output, so each trailing '=' is taken off,
// e.g. "QQ==" decodes to 3 bytes minus 2, giving 1. Lengths that are not a multiple of 4 are
// rejected.
std::optional<std::vector<unsigned char>> unbase64(std::string_view text) {
  if (text.size() % 4 != 0)
    return std::nullopt;
  std::vector<unsigned char> out(3 * text.size() / 4);
  int n = EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(text.data()),
                          static_cast<int>(text.size()));
  if (n < 0)
    return std::nullopt;
  size_t padding = 0;
  for (size_t i = text.size(); i > 0 && text[i - 1] == '='; --i)
    ++padding;
  out.resize(n - padding);
  return out;
}

Result<SecretStore::Key> randomKey() {
  SecretStore::Key key{};
  if (RAND_bytes(key.data(), key.size()) != 1)
    return Error::Failed("no random source");
  return key;
}

struct CipherDeleter {
  void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};
using Cipher = std::unique_ptr<EVP_CIPHER_CTX, CipherDeleter>;

// The ciphertext is as long as the text, and GCM's final step adds no bytes, so the tag goes right
// after it. Sealing "" still gives 28 bytes, which is 40 base64 characters.
Result<std::string> seal(const SecretStore::Key& key, char source, std::string_view text) {
  std::vector<unsigned char> out(kNonceSize + text.size() + kTagSize);
  if (RAND_bytes(out.data(), kNonceSize) != 1)
    return Error::Failed("no random source");
  Cipher c(EVP_CIPHER_CTX_new());
  int len = 0;
  bool ok =
      c && EVP_EncryptInit_ex(c.get(), EVP_aes_256_gcm(), nullptr, key.data(), out.data()) == 1 &&
      EVP_EncryptUpdate(c.get(), nullptr, &len,
                        reinterpret_cast<const unsigned char*>(kAssociated.data()),
                        kAssociated.size()) == 1 &&
      EVP_EncryptUpdate(c.get(), out.data() + kNonceSize, &len,
                        reinterpret_cast<const unsigned char*>(text.data()), text.size()) == 1 &&
      EVP_EncryptFinal_ex(c.get(), out.data() + kNonceSize + len, &len) == 1 &&
      EVP_CIPHER_CTX_ctrl(c.get(), EVP_CTRL_GCM_GET_TAG, kTagSize,
                          out.data() + kNonceSize + text.size()) == 1;
  if (!ok)
    return Error::Failed("encryption failed");
  return std::string(SecretStore::kPrefix) + source + ":" + base64(out.data(), out.size());
}

// The tag is set before DecryptFinal_ex, which checks it. A different key or any changed byte
// fails there.
Result<std::string> unseal(const SecretStore::Key& key, const std::vector<unsigned char>& sealed) {
  if (sealed.size() < kNonceSize + kTagSize)
    return Error::Failed("damaged value");
  size_t textSize = sealed.size() - kNonceSize - kTagSize;
  std::string text(textSize, '\0');
  Cipher c(EVP_CIPHER_CTX_new());
  int len = 0;
  std::vector<unsigned char> tag(sealed.end() - kTagSize, sealed.end());
  bool ok =
      c &&
      EVP_DecryptInit_ex(c.get(), EVP_aes_256_gcm(), nullptr, key.data(), sealed.data()) == 1 &&
      EVP_DecryptUpdate(c.get(), nullptr, &len,
                        reinterpret_cast<const unsigned char*>(kAssociated.data()),
                        kAssociated.size()) == 1 &&
      EVP_DecryptUpdate(c.get(), reinterpret_cast<unsigned char*>(text.data()), &len,
                        sealed.data() + kNonceSize, textSize) == 1 &&
      EVP_CIPHER_CTX_ctrl(c.get(), EVP_CTRL_GCM_SET_TAG, kTagSize, tag.data()) == 1 &&
      EVP_DecryptFinal_ex(c.get(), reinterpret_cast<unsigned char*>(text.data()) + len, &len) == 1;
  if (!ok)
    return Error::Failed("the value does not match this user's key");
  return text;
}

// Reads errno when called, so it must be called before another call can change errno.
std::string errnoText(std::string_view what) {
  return std::string(what) + ": " + std::strerror(errno);
}

} // namespace

SecretStore::SecretStore(std::filesystem::path keyFile, bool useKeyring)
    : keyFile_(std::move(keyFile)), useKeyring_(useKeyring) {}

// Checks only that the address variable is set and non-empty, not that the bus answers.
bool SecretStore::SessionBusAvailable() {
  const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  return bus && *bus;
}

// The file must hold exactly one key's worth of bytes. A shorter or longer file is reported as
// damaged and is never replaced.
Result<SecretStore::Key> SecretStore::fileKey() {
  if (fileKey_)
    return *fileKey_;
  int fd = ::open(keyFile_.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    Key key{};
    ssize_t n = ::read(fd, key.data(), key.size());
    char extra;
    bool whole = n == static_cast<ssize_t>(key.size()) && ::read(fd, &extra, 1) == 0;
    ::fchmod(fd, 0600); // tighten a key file someone loosened
    ::close(fd);
    if (!whole)
      return Error::Failed("key file " + keyFile_.string() + " is damaged");
    fileKey_ = key;
    return key;
  }
  // Only a missing file leads to creating a key; any other open error fails.
  if (errno != ENOENT)
    return Error::Failed(errnoText("open " + keyFile_.string()));

  Result<Key> key = randomKey();
  if (!key)
    return key.error();
  std::error_code ec;
  // Errors are ignored here; the open below reports a folder that could not be made.
  std::filesystem::create_directories(keyFile_.parent_path(), ec);
  // Written under a temporary name and linked into place, so a crash never leaves a short key.
  std::filesystem::path tmp = keyFile_;
  tmp += ".tmp";
  // O_TRUNC reuses a .tmp file left by an earlier crash.
  fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0)
    return Error::Failed(errnoText("create " + tmp.string()));
  bool written = ::write(fd, key->data(), key->size()) == static_cast<ssize_t>(key->size()) &&
                 ::fsync(fd) == 0;
  ::close(fd);
  // link, unlike rename, fails with EEXIST instead of replacing a key file that appeared
  // meanwhile.
  if (!written || ::link(tmp.c_str(), keyFile_.c_str()) != 0) {
    int saved = errno;
    ::unlink(tmp.c_str());
    if (saved == EEXIST)
      return fileKey(); // another writer was first: use theirs
    // Restored because the unlink above may have changed errno, which errnoText reads.
    errno = saved;
    return Error::Failed(errnoText("write " + keyFile_.string()));
  }
  ::unlink(tmp.c_str());
  fileKey_ = *key;
  return *key;
}

Result<SecretStore::Key> SecretStore::keyringKey() {
  if (keyringKey_)
    return *keyringKey_;
  // Failing here makes Protect fall back to the file key.
  if (!useKeyring_ || !SessionBusAvailable())
    return Error::Failed("no Secret Service");
  GError* error = nullptr;
  gchar* stored =
      secret_password_lookup_sync(keySchema(), nullptr, &error, "purpose", "zarvin-key", nullptr);
  if (error) {
    std::string message = error->message;
    g_error_free(error);
    return Error::Failed("Secret Service: " + message);
  }
  // A stored entry must decode to exactly one key. Otherwise it is reported as damaged, never
  // overwritten.
  if (stored) {
    auto bytes = unbase64(stored);
    secret_password_free(stored);
    if (!bytes || bytes->size() != sizeof(Key))
      return Error::Failed("Secret Service: damaged key");
    Key key{};
    std::memcpy(key.data(), bytes->data(), key.size());
    keyringKey_ = key;
    return key;
  }
  Result<Key> key = randomKey();
  if (!key)
    return key.error();
  // Stored as base64 text because the password is passed as a C string.
  std::string encoded = base64(key->data(), key->size());
  if (!secret_password_store_sync(keySchema(), SECRET_COLLECTION_DEFAULT, "Zarvin", encoded.c_str(),
                                  nullptr, &error, "purpose", "zarvin-key", nullptr)) {
    std::string message = error ? error->message : "not stored";
    if (error)
      g_error_free(error);
    return Error::Failed("Secret Service: " + message);
  }
  keyringKey_ = *key;
  return *key;
}

// Any keyring failure quietly falls back to the file key. The source letter written into the value
// records which key was used.
Result<std::string> SecretStore::Protect(std::string_view text) {
  std::lock_guard lock(mu_);
  if (Result<Key> key = keyringKey())
    return seal(*key, kKeyringSource, text);
  Result<Key> key = fileKey();
  if (!key)
    return key.error().Wrap("protect");
  return seal(*key, kFileSource, text);
}

Result<std::string> SecretStore::Unprotect(std::string_view value) {
  std::lock_guard lock(mu_);
  // The shortest accepted value is kPrefix, a source letter and ':'. An empty remainder then fails
  // in unseal as too short.
  if (value.size() < kPrefix.size() + 2 || value.substr(0, kPrefix.size()) != kPrefix ||
      value[kPrefix.size() + 1] != ':') {
    return Error::Failed("unprotect: not a protected value");
  }
  char source = value[kPrefix.size()];
  auto sealed = unbase64(value.substr(kPrefix.size() + 2));
  if (!sealed)
    return Error::Failed("unprotect: damaged value");
  // There is no fallback here: a value sealed with the keyring key fails when the keyring is
  // unavailable.
  Result<Key> key = source == kKeyringSource ? keyringKey()
                    : source == kFileSource  ? fileKey()
                                             : Result<Key>(Error::Failed("unknown key"));
  if (!key)
    return key.error().Wrap("unprotect");
  Result<std::string> text = unseal(*key, *sealed);
  if (!text)
    return text.error().Wrap("unprotect");
  return text;
}

namespace {

Result<std::string> stringArg(const std::string& args, const char* name) {
  // Parsed without exceptions, so bad JSON is marked as discarded. Empty args become null and fail
  // the object check. An accepted example is {"text":"abc"}.
  Json parsed = Json::parse(args.empty() ? "null" : args, nullptr, false);
  if (parsed.is_discarded() || !parsed.is_object() || !parsed.contains(name) ||
      !(*parsed.find(name)).is_string()) {
    return Error::Failed(std::string("expected {\"") + name + "\": text}");
  }
  return (*parsed.find(name)).get<std::string>();
}

} // namespace

// The handlers hold the store by reference, so it must outlive the bridge's use of them.
void RegisterSecretCommands(Bridge& bridge, SecretStore& store) {
  bridge.Handle("secret.protect", [&store](const std::string& args) {
    Result<std::string> text = stringArg(args, "text");
    if (!text)
      return Reply::Fail(text.error());
    Result<std::string> value = store.Protect(*text);
    if (!value)
      return Reply::Fail(value.error());
    return Reply::Ok(Json{{"value", *value}});
  });
  bridge.Handle("secret.unprotect", [&store](const std::string& args) {
    Result<std::string> value = stringArg(args, "value");
    if (!value)
      return Reply::Fail(value.error());
    Result<std::string> text = store.Unprotect(*value);
    if (!text)
      return Reply::Fail(text.error());
    return Reply::Ok(Json{{"text", *text}});
  });
}

} // namespace zarvin
