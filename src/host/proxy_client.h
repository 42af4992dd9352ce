#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "host/error.h"

namespace zarvin {

// The provider's final answer head, as the client saw it after redirects.
struct ProviderHead {
  int status = 0;
  std::vector<std::pair<std::string, std::string>> headers;  // in arrival order
  std::string finalUrl;
  bool decompressed = false;  // the client undid a transfer compression it asked for

  // The first value of a header, compared without regard to case; empty when absent.
  std::string Get(std::string_view name) const;
};

// How the body bytes are framed on the page's connection.
enum class Framing { None, Raw, Chunked };

// What the page's connection answers before the body: the serialised head and its framing.
struct HeadPlan {
  std::string bytes;
  Framing framing = Framing::None;
  bool keepAlive = true;
};

class ProviderClient;

// One request to a provider, handed from a page connection to the client and back.
// Inputs are fixed before Start; outputs are read after Relay returns.
struct ProxyTransfer {
  enum class Outcome { Pending, Failed, Cancelled, Finished, CutOff };
  using Writer = std::function<bool(std::string_view bytes)>;

  // Inputs.
  std::string method;                // GET, HEAD or POST
  std::string url;                   // absolute http(s) address
  std::vector<std::string> headers;  // "Name: value" lines for the provider
  std::string body;                  // the POST body, already cut
  bool askGzip = false;              // ask for gzip and undo it on the way
  int pageFd = -1;                   // the page's socket, non-blocking
  std::function<HeadPlan(const ProviderHead&)> onHead;  // runs on the client's thread

  // Outputs.
  Outcome outcome = Outcome::Pending;
  std::string error;       // the failure as text (Failed, CutOff)
  int curlCode = 0;        // CURLcode of a failure
  bool timedOut = false;   // no answer head within the client's wait
  bool headSent = false;
  bool keepAlive = true;
  int status = 0;
  std::uint64_t bodyBytes = 0;  // body bytes handed on towards the page

  // Runs on the page connection's thread once the transfer was started: writes
  // (blocking, false when the page is gone) whatever the page's socket did not take
  // at once, until the transfer has ended and every byte is out. Provider reads
  // and these writes thus run on two threads.
  Outcome Relay(ProviderClient& client, const Writer& write);
  void finish(Outcome o);

  // Between the client's thread and the relaying thread; guarded by mu.
  std::mutex mu;
  std::condition_variable cv;
  std::string backlog;   // bytes for the page, in order, not yet on its socket
  bool writing = false;  // the relaying thread is writing bytes it took from backlog
  bool paused = false;   // the provider is held until the backlog was taken
  bool broken = false;   // writing to the page failed
  bool ended = false;    // outcome is final; nothing more is added
};

struct ProviderClientOptions {
  // How long a sent request may wait for its answer's head.
  std::chrono::milliseconds headerWait{45000};
};

// The shared HTTP client for provider requests: one libcurl multi handle driven by
// its own thread. Body bytes go straight to the page's socket while it takes them;
// what it does not take waits in a bounded backlog that the page connection's
// thread writes out, and a full backlog holds the provider, so memory stays
// bounded whatever the body's size.
class ProviderClient {
 public:
  static Result<std::unique_ptr<ProviderClient>> New(ProviderClientOptions options = {});
  ~ProviderClient();
  ProviderClient(const ProviderClient&) = delete;
  ProviderClient& operator=(const ProviderClient&) = delete;

  // Any thread. The transfer ends as Cancelled once Shutdown was called.
  void Start(std::shared_ptr<ProxyTransfer> transfer);
  // Ends every transfer in flight as Cancelled and refuses new ones.
  void Shutdown();
  // Any thread: the backlog of t was taken or its page broke; lets the provider go on.
  void Resume(ProxyTransfer* t);
  void Close();

  struct Active;

 private:
  explicit ProviderClient(ProviderClientOptions options);
  void run();
  bool setup(Active& a);
  void complete(Active& a, ProxyTransfer::Outcome outcome, int code);

  const ProviderClientOptions options_;
  void* multi_ = nullptr;  // CURLM*

  std::mutex mu_;
  std::vector<std::shared_ptr<ProxyTransfer>> incoming_;
  std::vector<ProxyTransfer*> resume_;
  bool shutdown_ = false;
  bool closing_ = false;

  std::vector<std::unique_ptr<Active>> active_;  // the loop thread's own
  std::jthread loop_;
};

// The viewer's sentence for a failed provider request.
std::string describeNetError(const ProxyTransfer& t);

}  // namespace zarvin
