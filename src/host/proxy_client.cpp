/*
 * Runs provider requests for page connections on one libcurl multi loop thread and streams each
 * answer straight back to the page's socket. A connection thread hands a ProxyTransfer to Start
 * and then blocks in Relay; the loop thread builds an easy handle for it, gathers the answer head
 * in the header callback, asks the transfer's onHead for a plan, and sends head and framed body
 * pieces to the page socket without blocking. Bytes the socket cannot take yet go to the
 * transfer's backlog, which Relay drains on the connection thread. When that backlog is full, curl
 * is paused until Relay calls Resume. The loop also watches each page socket for closing, enforces
 * the answer-head deadline, and ends every transfer through complete, whose finish call wakes
 * Relay.
 */
#include "host/proxy_client.h"

#include <curl/curl.h>
#include <fmt/format.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace zarvin {
namespace {

using Clock = std::chrono::steady_clock;

// One read takes what has arrived, up to this: a larger buffer costs no latency and
// about a quarter less CPU per GiB than 64 KiB.
constexpr long kBufferSize = 512 * 1024;
constexpr long kMaxRedirects = 9;  // ten requests in all
constexpr long kConnectTimeoutMs = 15000;
constexpr long kKeepAliveSeconds = 30;
// Passed as CURLOPT_MAXAGE_CONN: a cached connection idle longer than this is not reused.
constexpr long kIdleConnectionSeconds = 90;
// Passed as CURLMOPT_MAXCONNECTS, the number of open connections the multi handle keeps cached.
constexpr long kMaxIdleConnections = 64;
constexpr long kExpectContinueMs = 1000;
// Bytes a transfer may queue for a page that reads slower than its provider sends;
// beyond this the provider is held until the page connection's thread takes them.
constexpr size_t kBacklogLimit = 512 * 1024;

// Compares ASCII case-insensitively; strings of different length fail before any character is
// read.
bool equalFold(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

// Strips spaces and tabs in front but also CR and LF at the back, so a raw header line "
// gzip\r\n" becomes "gzip".
std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
    s.remove_suffix(1);
  return s;
}

// Names under .invalid never resolve (RFC 6761); answering locally keeps such
// lookups off the network.
bool isInvalidName(const char* url) {
  // Any failure to build or parse the URL answers false, which lets curl go on resolving as usual.
  CURLU* u = curl_url();
  if (!u) return false;
  bool invalid = false;
  char* host = nullptr;
  if (curl_url_set(u, CURLUPART_URL, url, CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK &&
      curl_url_get(u, CURLUPART_HOST, &host, 0) == CURLUE_OK) {
    std::string h(host);
    curl_free(host);
    // Lowercasing and dropping trailing dots makes "Api.INVALID." match; size above 8 requires at
    // least one character before ".invalid".
    std::transform(h.begin(), h.end(), h.begin(), [](unsigned char c) { return std::tolower(c); });
    while (!h.empty() && h.back() == '.') h.pop_back();
    invalid = h == "invalid" || (h.size() > 8 && h.ends_with(".invalid"));
  }
  curl_url_cleanup(u);
  return invalid;
}

// The first match wins, and an absent header and an empty value both give an empty string.
std::string headerValue(const std::vector<std::pair<std::string, std::string>>& headers,
                        std::string_view name) {
  for (const auto& [k, v] : headers) {
    if (equalFold(k, name)) return v;
  }
  return {};
}

}  // namespace

std::string ProviderHead::Get(std::string_view name) const { return headerValue(headers, name); }

// The flag is set under the lock and the waiters are notified after it is released; Relay wakes on
// ended.
void ProxyTransfer::finish(Outcome o) {
  {
    std::lock_guard lock(mu);
    outcome = o;
    ended = true;
  }
  cv.notify_all();
}

// Runs on the page connection's thread. The backlog is swapped out whole, so the loop thread can
// keep appending while this copy is written.
ProxyTransfer::Outcome ProxyTransfer::Relay(ProviderClient& client, const Writer& write) {
  std::string out;
  std::unique_lock lock(mu);
  for (;;) {
    cv.wait(lock, [&] { return !backlog.empty() || ended; });
    // A Cancelled transfer stops with bytes still queued; any other outcome first drains the
    // backlog.
    if (ended && (backlog.empty() || outcome == Outcome::Cancelled)) break;
    out.clear();
    out.swap(backlog);
    // While writing is set, put appends instead of sending to the socket, which keeps bytes in
    // order.
    writing = true;
    bool resume = paused;
    paused = false;
    lock.unlock();
    if (resume) client.Resume(this);  // the provider refills while this is written
    bool ok = write(out);
    lock.lock();
    writing = false;
    // A failed write marks the transfer broken so put answers Gone; Resume wakes the loop, which
    // then cancels the transfer, and waiting for ended makes the returned outcome final.
    if (!ok) {
      broken = true;
      lock.unlock();
      client.Resume(this);
      lock.lock();
      cv.wait(lock, [&] { return ended; });
      break;
    }
  }
  return outcome;
}

// One transfer as the loop thread sees it.
struct ProviderClient::Active {
  std::shared_ptr<ProxyTransfer> t;
  CURL* easy = nullptr;
  curl_slist* headers = nullptr;
  char errbuf[CURL_ERROR_SIZE] = {};

  bool watchPage = true;  // the page's socket is watched for its closing
  bool pageGone = false;
  bool done = false;

  // The answer head being read.
  int status = 0;
  std::vector<std::pair<std::string, std::string>> heads;
  bool headDone = false;
  HeadPlan plan;

  // Set when a request goes out and cleared at the blank line ending a head; the loop uses it for
  // the head deadline.
  bool awaitingHead = false;
  Clock::time_point sentAt;

  enum class Put { Sent, Held, Gone };

  // Hands bytes on towards the page: straight to its socket when nothing waits
  // before them, else to the relaying thread's backlog. When that backlog is full
  // and mayHold, nothing is taken and the provider is held.
  Put put(const iovec* iov, int count, bool mayHold) {
    ProxyTransfer& tr = *t;
    {
      std::unique_lock lock(tr.mu);
      if (tr.broken) {
        pageGone = true;
        return Put::Gone;
      }
      if (!tr.backlog.empty() || tr.writing) {
        // Only body pieces may be held; the head and the final chunk always go through. The limit
        // is checked before appending, so 500 KiB queued plus a 512 KiB piece leaves about 1012
        // KiB.
        if (mayHold && tr.backlog.size() >= kBacklogLimit) {
          tr.paused = true;
          // Nothing is taken here; after curl is unpaused it delivers the same piece again.
          return Put::Held;
        }
        for (int i = 0; i < count; i++) tr.backlog.append(static_cast<const char*>(iov[i].iov_base), iov[i].iov_len);
        lock.unlock();
        tr.cv.notify_all();
        return Put::Sent;
      }
    }
    // Only this thread adds to an empty backlog, so nobody writes to the socket now.
    size_t total = 0;
    for (int i = 0; i < count; i++) total += iov[i].iov_len;
    msghdr msg{};
    msg.msg_iov = const_cast<iovec*>(iov);
    msg.msg_iovlen = static_cast<size_t>(count);
    ssize_t n;
    do {
      // MSG_NOSIGNAL keeps a closed page from raising SIGPIPE, and MSG_DONTWAIT keeps the loop
      // thread from blocking on a slow page.
      n = ::sendmsg(tr.pageFd, &msg, MSG_NOSIGNAL | MSG_DONTWAIT);
    } while (n < 0 && errno == EINTR);
    // EAGAIN means nothing was sent, so the whole piece goes to the backlog.
    if (n < 0) {
      if (errno != EAGAIN && errno != EWOULDBLOCK) {
        pageGone = true;
        return Put::Gone;
      }
      n = 0;
    }
    // Skips the bytes already sent across the vectors: a 6-byte chunk prefix, 100 data bytes and
    // CRLF with 50 sent queues the last 56 data bytes and the CRLF.
    size_t skip = static_cast<size_t>(n);
    if (skip == total) return Put::Sent;
    {
      std::lock_guard lock(tr.mu);
      for (int i = 0; i < count; i++) {
        size_t len = iov[i].iov_len;
        if (skip >= len) {
          skip -= len;
          continue;
        }
        tr.backlog.append(static_cast<const char*>(iov[i].iov_base) + skip, len - skip);
        skip = 0;
      }
    }
    tr.cv.notify_all();
    return Put::Sent;
  }

  // Moves the collected headers out, so heads is empty afterwards; the final URL reflects any
  // redirects curl followed.
  bool sendHead() {
    ProviderHead head;
    head.status = status;
    head.headers = std::move(heads);
    char* url = nullptr;
    if (curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &url) == CURLE_OK && url) head.finalUrl = url;
    std::string encoding(trim(head.Get("Content-Encoding")));
    // With gzip asked for, curl decodes the body, so the page is told when the provider sent any
    // coding other than identity.
    head.decompressed = t->askGzip && !encoding.empty() && !equalFold(encoding, "identity");
    try {
      plan = t->onHead(head);
    } catch (const std::exception& e) {
      // A head the page's side cannot express ends the transfer like a broken answer.
      t->error = std::string("answer head: ") + e.what();
      return false;
    }
    headDone = true;
    t->headSent = true;
    t->status = status;
    t->keepAlive = plan.keepAlive;
    iovec iov{plan.bytes.data(), plan.bytes.size()};
    // A head is never held; only a vanished page makes this fail.
    return put(&iov, 1, false) != Put::Gone;
  }

  // Takes one piece of body, framed for the page, or asks curl to hold it.
  size_t body(const char* data, size_t size) {
    // Returning 0 from the write callback makes curl end the transfer with a write error.
    if (!headDone && !sendHead()) return 0;
    if (pageGone) return 0;
    // With Framing::None a piece is reported as taken, but nothing reaches the page and bodyBytes
    // does not grow.
    if (plan.framing == Framing::None || size == 0) return size;
    char prefix[24];
    static char crlf[] = "\r\n";
    iovec iov[3];
    int count = 0;
    if (plan.framing == Framing::Chunked) {
      // The hex size line of a chunk: 4096 bytes gives "1000\r\n"; 24 bytes fit any size_t in hex
      // plus CRLF.
      auto r = fmt::format_to_n(prefix, sizeof prefix, "{:x}\r\n", size);
      iov[count++] = {prefix, r.size};
    }
    iov[count++] = {const_cast<char*>(data), size};
    if (plan.framing == Framing::Chunked) iov[count++] = {crlf, 2};
    switch (put(iov, count, true)) {
      case Put::Held:
        return CURL_WRITEFUNC_PAUSE;
      case Put::Gone:
        return 0;
      case Put::Sent:
        break;
    }
    // Counts payload bytes only, without chunk framing.
    t->bodyBytes += size;
    return size;
  }

  // One header line of any answer on the way (redirects and interim answers included).
  bool headerLine(std::string_view line) {
    // Each status line starts a new head, so only the last answer's head survives redirects and
    // interim answers; "HTTP/1.1 200 OK" yields 200.
    if (line.starts_with("HTTP/")) {
      status = 0;
      heads.clear();
      auto sp = line.find(' ');
      if (sp != std::string_view::npos) {
        auto code = line.substr(sp + 1, 3);
        for (char c : code) {
          if (c < '0' || c > '9') return true;
          status = status * 10 + (c - '0');
        }
      }
      return true;
    }
    if (trim(line).empty()) {
      awaitingHead = false;
      // Interim 1xx heads are dropped and the next head awaited.
      if (status >= 100 && status < 200) return true;
      // curl follows every 3xx answer that names a Location.
      if (status >= 300 && status < 400 && !headerValue(heads, "Location").empty()) return true;
      return sendHead();
    }
    auto colon = line.find(':');
    // Lines without a colon are ignored.
    if (colon == std::string_view::npos) return true;
    heads.emplace_back(std::string(trim(line.substr(0, colon))), std::string(trim(line.substr(colon + 1))));
    return true;
  }
};

namespace {

size_t onBody(char* data, size_t size, size_t nmemb, void* userdata) {
  return static_cast<ProviderClient::Active*>(userdata)->body(data, size * nmemb);
}

// Returning anything other than n makes curl abort the transfer.
size_t onHeader(char* data, size_t size, size_t nitems, void* userdata) {
  auto* a = static_cast<ProviderClient::Active*>(userdata);
  size_t n = size * nitems;
  return a->headerLine(std::string_view(data, n)) ? n : 0;
}

// curl calls this just before a request is sent, which starts the head deadline clock.
int onPrereq(void* userdata, char*, char*, int, int) {
  auto* a = static_cast<ProviderClient::Active*>(userdata);
  a->awaitingHead = true;
  a->sentAt = Clock::now();
  return CURL_PREREQFUNC_OK;
}

int onResolverStart(void*, void*, void* userdata) {
  auto* a = static_cast<ProviderClient::Active*>(userdata);
  char* url = nullptr;
  if (curl_easy_getinfo(a->easy, CURLINFO_EFFECTIVE_URL, &url) == CURLE_OK && url &&
      isInvalidName(url)) {
    return 1;  // curl reports this as a host that could not be resolved
  }
  return 0;
}

// As a function-local static in New, curl_global_init runs once, on the first client.
struct GlobalInit {
  GlobalInit() { curl_global_init(CURL_GLOBAL_DEFAULT); }
};

}  // namespace

Result<std::unique_ptr<ProviderClient>> ProviderClient::New(ProviderClientOptions options) {
  static GlobalInit init;
  std::unique_ptr<ProviderClient> client(new ProviderClient(options));
  CURLM* multi = curl_multi_init();
  if (!multi) return Error::Failed("provider client: cannot create the transfer engine");
  curl_multi_setopt(multi, CURLMOPT_MAXCONNECTS, kMaxIdleConnections);
  // Lets HTTP/2 requests to one server share a connection as streams.
  curl_multi_setopt(multi, CURLMOPT_PIPELINING, CURLPIPE_MULTIPLEX);
  client->multi_ = multi;
  // The loop thread starts only after multi_ is set, since run reads it.
  client->loop_ = std::jthread([c = client.get()] { c->run(); });
  return client;
}

ProviderClient::ProviderClient(ProviderClientOptions options) : options_(options) {}

ProviderClient::~ProviderClient() { Close(); }

// Once shut down, the transfer is finished as Cancelled at once so its Relay returns; otherwise
// the loop is woken out of curl_multi_poll to pick it up.
void ProviderClient::Start(std::shared_ptr<ProxyTransfer> transfer) {
  {
    std::lock_guard lock(mu_);
    if (!shutdown_ && !closing_) {
      incoming_.push_back(std::move(transfer));
      transfer = nullptr;
    }
  }
  if (transfer) {
    transfer->finish(ProxyTransfer::Outcome::Cancelled);
    return;
  }
  curl_multi_wakeup(static_cast<CURLM*>(multi_));
}

// Called from relaying threads; run matches the pointer against live transfers and ignores it when
// none matches.
void ProviderClient::Resume(ProxyTransfer* t) {
  {
    std::lock_guard lock(mu_);
    resume_.push_back(t);
  }
  if (multi_) curl_multi_wakeup(static_cast<CURLM*>(multi_));
}

// Cancels every transfer on the loop's next turn, but the loop and the multi handle stay alive.
void ProviderClient::Shutdown() {
  {
    std::lock_guard lock(mu_);
    shutdown_ = true;
  }
  if (multi_) curl_multi_wakeup(static_cast<CURLM*>(multi_));
}

// Runs once; the loop is joined before curl_multi_cleanup because it still uses the handle.
void ProviderClient::Close() {
  {
    std::lock_guard lock(mu_);
    if (closing_) return;
    shutdown_ = true;
    closing_ = true;
  }
  if (!multi_) return;
  curl_multi_wakeup(static_cast<CURLM*>(multi_));
  if (loop_.joinable()) loop_.join();
  curl_multi_cleanup(static_cast<CURLM*>(multi_));
  multi_ = nullptr;
}

bool ProviderClient::setup(Active& a) {
  ProxyTransfer& t = *a.t;
  CURL* e = curl_easy_init();
  if (!e) return false;
  a.easy = e;
  // Lets run find this Active again from the finished easy handle.
  curl_easy_setopt(e, CURLOPT_PRIVATE, &a);
  curl_easy_setopt(e, CURLOPT_URL, t.url.c_str());
  // Keeps curl from using signals, which libcurl needs when other threads run.
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e, CURLOPT_ERRORBUFFER, a.errbuf);
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(e, CURLOPT_MAXREDIRS, kMaxRedirects);
  curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, kConnectTimeoutMs);
  curl_easy_setopt(e, CURLOPT_TCP_KEEPALIVE, 1L);
  curl_easy_setopt(e, CURLOPT_TCP_KEEPIDLE, kKeepAliveSeconds);
  curl_easy_setopt(e, CURLOPT_TCP_KEEPINTVL, kKeepAliveSeconds);
  curl_easy_setopt(e, CURLOPT_MAXAGE_CONN, kIdleConnectionSeconds);
  curl_easy_setopt(e, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS));
  curl_easy_setopt(e, CURLOPT_BUFFERSIZE, kBufferSize);
  curl_easy_setopt(e, CURLOPT_EXPECT_100_TIMEOUT_MS, kExpectContinueMs);
  // Keeps CONNECT answers of an HTTP proxy out of headerLine.
  curl_easy_setopt(e, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, onBody);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, &a);
  curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, onHeader);
  curl_easy_setopt(e, CURLOPT_HEADERDATA, &a);
  curl_easy_setopt(e, CURLOPT_PREREQFUNCTION, onPrereq);
  curl_easy_setopt(e, CURLOPT_PREREQDATA, &a);
  curl_easy_setopt(e, CURLOPT_RESOLVER_START_FUNCTION, onResolverStart);
  curl_easy_setopt(e, CURLOPT_RESOLVER_START_DATA, &a);
  if (t.askGzip) curl_easy_setopt(e, CURLOPT_ACCEPT_ENCODING, "gzip");

  bool hasAccept = false, hasType = false;
  for (const auto& h : t.headers) {
    a.headers = curl_slist_append(a.headers, h.c_str());
    // An "Accept:" line with no value removes curl's default Accept header.
    hasAccept = hasAccept || equalFold(std::string_view(h).substr(0, 7), "Accept:");
    hasType = hasType || equalFold(std::string_view(h).substr(0, 13), "Content-Type:");
  }
  // Only the page's own headers go out: no defaults of curl's.
  if (!hasAccept) a.headers = curl_slist_append(a.headers, "Accept:");
  if (t.method == "HEAD") {
    curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
  } else if (t.method == "POST") {
    curl_easy_setopt(e, CURLOPT_POST, 1L);
    curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(t.body.size()));
    // curl does not copy the body; the Active's shared_ptr keeps the transfer alive until cleanup.
    curl_easy_setopt(e, CURLOPT_POSTFIELDS, t.body.data());
    // The empty Content-Type and Expect lines drop curl's POST defaults, so no form type is added
    // and no 100-continue is awaited.
    if (!hasType) a.headers = curl_slist_append(a.headers, "Content-Type:");
    a.headers = curl_slist_append(a.headers, "Expect:");
  }
  curl_easy_setopt(e, CURLOPT_HTTPHEADER, a.headers);
  return curl_multi_add_handle(static_cast<CURLM*>(multi_), e) == CURLM_OK;
}

void ProviderClient::complete(Active& a, ProxyTransfer::Outcome outcome, int code) {
  // A transfer already completed, for example by the head deadline, is not completed twice.
  if (a.done) return;
  a.done = true;
  ProxyTransfer& t = *a.t;
  if (a.easy) {
    curl_multi_remove_handle(static_cast<CURLM*>(multi_), a.easy);
  }
  // A finished transfer whose head never went out sends it now; if that fails the page gets
  // nothing and the transfer is cancelled.
  if (outcome == ProxyTransfer::Outcome::Finished && !a.headDone && !a.sendHead()) {
    outcome = ProxyTransfer::Outcome::Cancelled;
  }
  if (a.pageGone) outcome = ProxyTransfer::Outcome::Cancelled;
  // Once the page has part of the answer, a failure becomes CutOff.
  if (outcome == ProxyTransfer::Outcome::Failed && a.headDone) outcome = ProxyTransfer::Outcome::CutOff;
  if (outcome == ProxyTransfer::Outcome::Failed || outcome == ProxyTransfer::Outcome::CutOff) {
    t.curlCode = code;
    // A time-out counts as a head time-out only while the head was still awaited.
    if (a.awaitingHead && code == CURLE_OPERATION_TIMEDOUT) t.timedOut = true;
    if (t.error.empty()) {
      t.error = a.errbuf[0] ? std::string(a.errbuf) : curl_easy_strerror(static_cast<CURLcode>(code));
    }
  }
  // A chunked answer needs the zero-length final chunk to end cleanly for the page.
  if (outcome == ProxyTransfer::Outcome::Finished && a.plan.framing == Framing::Chunked) {
    static char last[] = "0\r\n\r\n";
    iovec iov{last, 5};
    if (a.put(&iov, 1, false) == Active::Put::Gone) outcome = ProxyTransfer::Outcome::Cancelled;
  }
  if (a.easy) curl_easy_cleanup(a.easy);
  a.easy = nullptr;
  curl_slist_free_all(a.headers);
  a.headers = nullptr;
  // Called last so Relay sees every field set above.
  t.finish(outcome);
}

// Each turn takes queued work under the lock, starts or cancels it, handles resumes, drives curl,
// collects finished transfers, enforces head deadlines and polls.
void ProviderClient::run() {
  CURLM* multi = static_cast<CURLM*>(multi_);
  std::vector<curl_waitfd> fds;
  std::vector<Active*> owners;
  for (;;) {
    std::vector<std::shared_ptr<ProxyTransfer>> fresh;
    std::vector<ProxyTransfer*> resume;
    bool shutdown, closing;
    {
      std::lock_guard lock(mu_);
      fresh.swap(incoming_);
      resume.swap(resume_);
      shutdown = shutdown_;
      closing = closing_;
    }
    for (auto& t : fresh) {
      auto a = std::make_unique<Active>();
      a->t = std::move(t);
      if (shutdown) {
        complete(*a, ProxyTransfer::Outcome::Cancelled, 0);
        continue;
      }
      if (!setup(*a)) {
        a->t->error = "cannot build the request";
        complete(*a, ProxyTransfer::Outcome::Failed, CURLE_FAILED_INIT);
        continue;
      }
      active_.push_back(std::move(a));
    }
    if (shutdown) {
      for (auto& a : active_) complete(*a, ProxyTransfer::Outcome::Cancelled, 0);
    }
    // A relaying thread took a backlog, or found the page gone.
    for (ProxyTransfer* t : resume) {
      for (auto& a : active_) {
        if (a->done || a->t.get() != t) continue;
        bool broken;
        {
          std::lock_guard lock(t->mu);
          broken = t->broken;
        }
        if (broken) {
          a->pageGone = true;
          complete(*a, ProxyTransfer::Outcome::Cancelled, 0);
        } else {
          // Unpausing may call the write callback again right away with the held piece.
          curl_easy_pause(a->easy, CURLPAUSE_CONT);
        }
      }
    }
    // Removing done transfers frees their Active, so later resumes match only live ones.
    active_.erase(std::remove_if(active_.begin(), active_.end(), [](auto& a) { return a->done; }),
                  active_.end());
    // The loop ends only when closing and idle; Close sets shutdown too, so the list empties on
    // that turn.
    if (closing && active_.empty()) return;

    int running = 0;
    curl_multi_perform(multi, &running);
    int left = 0;
    while (CURLMsg* msg = curl_multi_info_read(multi, &left)) {
      if (msg->msg != CURLMSG_DONE) continue;
      Active* a = nullptr;
      curl_easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, reinterpret_cast<char**>(&a));
      CURLcode rc = msg->data.result;
      if (a) {
        complete(*a, rc == CURLE_OK ? ProxyTransfer::Outcome::Finished : ProxyTransfer::Outcome::Failed, rc);
      }
    }

    // A sent request whose answer head is overdue fails as a time-out.
    auto now = Clock::now();
    // The poll lasts at most one second, or until the nearest head deadline.
    long waitMs = 1000;
    for (auto& a : active_) {
      if (a->done || !a->awaitingHead || a->headDone) continue;
      auto due = a->sentAt + options_.headerWait;
      if (now >= due) {
        a->t->error = "timeout awaiting response headers";
        a->t->timedOut = true;
        complete(*a, ProxyTransfer::Outcome::Failed, CURLE_OPERATION_TIMEDOUT);
        continue;
      }
      // The extra millisecond makes the poll end past the deadline: 2.3 ms left rounds down to 2,
      // plus 1 gives 3.
      auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(due - now).count() + 1;
      waitMs = std::min<long>(waitMs, static_cast<long>(ms));
    }
    active_.erase(std::remove_if(active_.begin(), active_.end(), [](auto& a) { return a->done; }),
                  active_.end());

    // Also wake for the pages closing.
    fds.clear();
    owners.clear();
    for (auto& a : active_) {
      curl_waitfd w{};
      w.fd = a->t->pageFd;
      if (!a->watchPage) continue;
      w.events = CURL_WAIT_POLLIN;
      fds.push_back(w);
      owners.push_back(a.get());
    }
    curl_multi_poll(multi, fds.data(), static_cast<unsigned>(fds.size()), static_cast<int>(waitMs), nullptr);

    for (size_t i = 0; i < fds.size(); i++) {
      Active& a = *owners[i];
      if (a.done) continue;
      if (fds[i].revents & CURL_WAIT_POLLIN) {
        char probe;
        // A peeked zero means the page closed; a hard error also counts as gone.
        ssize_t n = ::recv(a.t->pageFd, &probe, 1, MSG_PEEK | MSG_DONTWAIT);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
          a.pageGone = true;
          complete(a, ProxyTransfer::Outcome::Cancelled, 0);
          continue;
        }
        // The page sent its next request early: leave it for the connection.
        if (n > 0) a.watchPage = false;
      }
    }
  }
}

// Turns the curl code into a message for the page; the default case uses timedOut, which the head
// deadline sets.
std::string describeNetError(const ProxyTransfer& t) {
  switch (t.curlCode) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
      return "Could not find that server. Check the address.";
    case CURLE_OPERATION_TIMEDOUT:
      return "The server took too long to answer.";
    case CURLE_COULDNT_CONNECT:
      return "Could not connect to that server.";
    default:
      return t.timedOut ? "The server took too long to answer." : "Could not reach that server.";
  }
}

}  // namespace zarvin
