// A stand-in for mpv that serves its IPC socket and misbehaves on cue, for the faults
// a real mpv cannot be made to show: the command's name picks the behaviour.
//   hold     no reply            both    an event line carrying the request id, then the reply
//   garbage  junk lines first    huge    a 20 MiB line     big   a 10 MiB reply
//   slow     reply after 300 ms  nodata  success, no data  fail  an mpv error
//   emit X   write line X        die     exit at once      quit  exit (unless --fake-ignore-quit)
// Options: --input-ipc-server=PATH, --fake-ignore-quit, --fake-exit-now,
// --fake-pidfile=PATH, --fake-record=PATH (every received line is appended),
// --fake-on-load=PATH (the lines of that file are sent after each "loadfile" reply).
#include <nlohmann/json.hpp>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

using Json = nlohmann::json;

namespace {

int client = -1;

void send(const std::string& line) {
  std::string data = line + "\n";
  const char* p = data.data();
  size_t left = data.size();
  while (left > 0) {
    ssize_t n = ::send(client, p, left, MSG_NOSIGNAL);
    if (n <= 0)
      return;
    p += n;
    left -= static_cast<size_t>(n);
  }
}

void reply(std::int64_t id, const Json& data, const std::string& error = "success") {
  Json r = {{"request_id", id}, {"error", error}};
  if (!data.is_null())
    r["data"] = data;
  send(r.dump());
}

} // namespace

int main(int argc, char** argv) {
  std::string path, pidfile, record, onLoad;
  bool ignoreQuit = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a.rfind("--input-ipc-server=", 0) == 0)
      path = a.substr(19);
    if (a == "--fake-ignore-quit")
      ignoreQuit = true;
    if (a == "--fake-exit-now")
      return 2;
    if (a.rfind("--fake-pidfile=", 0) == 0)
      pidfile = a.substr(15);
    if (a.rfind("--fake-record=", 0) == 0)
      record = a.substr(14);
    if (a.rfind("--fake-on-load=", 0) == 0)
      onLoad = a.substr(15);
  }
  if (!pidfile.empty())
    std::ofstream(pidfile) << getpid() << "\n";

  int srv = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
  ::unlink(path.c_str());
  if (::bind(srv, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(srv, 4) != 0) {
    std::perror("fake mpv: listen");
    return 1;
  }
  for (;;) {
    client = ::accept(srv, nullptr, nullptr);
    if (client < 0)
      return 1;
    std::string buf;
    char chunk[65536];
    for (;;) {
      size_t nl;
      while ((nl = buf.find('\n')) != std::string::npos) {
        std::string line = buf.substr(0, nl);
        buf.erase(0, nl + 1);
        if (!record.empty())
          std::ofstream(record, std::ios::app) << line << "\n";
        Json msg = Json::parse(line, nullptr, false);
        if (msg.is_discarded())
          continue;
        Json cmd = msg.value("command", Json());
        std::string name;
        if (cmd.is_array() && !cmd.empty() && cmd[0].is_string())
          name = cmd[0];
        if (cmd.is_object())
          name = cmd.value("name", "");
        std::int64_t id = msg.value("request_id", std::int64_t{0});

        if (name == "quit") {
          if (!ignoreQuit)
            return 0;
          continue;
        }
        if (name == "die")
          _exit(3);
        if (name.rfind("hold", 0) == 0)
          continue;
        if (name == "both") {
          send(Json{{"event", "fake-both"}, {"request_id", id}}.dump());
          reply(id, "after");
        } else if (name == "garbage") {
          send("not json at all");
          send("[1,2,3]");
          send(R"({"request_id":"x","error":"success"})");
          send(R"({"unrelated":true})");
          send(R"({"event":"start-file","playlist_entry_id":"not a number"})");
          send(Json{{"request_id", id}, {"error", "success"}, {"data", "ok"}}.dump() + "\r");
        } else if (name == "huge") {
          send(R"({"event":"log-message","text":")" + std::string(20 << 20, 'x') + "\"}");
          reply(id, "unreachable");
        } else if (name == "big") {
          reply(id, std::string(10 << 20, 'y'));
        } else if (name == "slow") {
          std::this_thread::sleep_for(std::chrono::milliseconds(300));
          reply(id, "slow");
        } else if (name == "nodata") {
          reply(id, nullptr);
        } else if (name == "fail") {
          reply(id, nullptr, "property not found");
        } else if (name == "emit") {
          if (cmd.is_array() && cmd.size() > 1 && cmd[1].is_string())
            send(cmd[1].get<std::string>());
          reply(id, nullptr);
        } else if (name == "loadfile") {
          reply(id, Json{{"playlist_entry_id", 1}});
          std::ifstream in(onLoad);
          for (std::string l; std::getline(in, l);)
            send(l);
        } else if (id != 0) {
          reply(id, nullptr);
        }
      }
      ssize_t n = ::read(client, chunk, sizeof chunk);
      if (n <= 0)
        break;
      buf.append(chunk, static_cast<size_t>(n));
    }
    ::close(client);
  }
}
