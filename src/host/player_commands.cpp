#include "host/player_commands.h"

#include <re2/re2.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <optional>

#include "host/player.h"

namespace zarvin {
namespace {

// "HTTP error 404", or a status with its phrase ("403 Forbidden").
const RE2& httpStatusPattern() {
  static const RE2 re(
      R"((?i)\bhttp error (\d{3})|\b(\d{3}) (?:forbidden|not found|unauthorized|too many requests|service unavailable|bad gateway|gateway timeout|internal server error))");
  return re;
}

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

const char* typeName(const Json& v) {
  switch (v.type()) {
  case Json::value_t::null: return "null";
  case Json::value_t::boolean: return "boolean";
  case Json::value_t::string: return "string";
  case Json::value_t::array: return "array";
  case Json::value_t::object: return "object";
  default: return "number";
  }
}

// The page's arguments: none (empty text or null) is an empty object.
class args {
public:
  static Result<args> Decode(const std::string& text) {
    std::string_view t = text;
    while (!t.empty() && std::isspace(static_cast<unsigned char>(t.front())))
      t.remove_prefix(1);
    if (t.empty())
      return args(Json::object());
    Json v;
    try {
      v = Json::parse(text);
    } catch (const Json::parse_error& e) {
      return Error::Failed(std::string("invalid arguments: ") + e.what());
    }
    if (v.is_null())
      return args(Json::object());
    if (!v.is_object()) {
      return Error::Failed(std::string("invalid arguments: expected an object, not ") +
                           typeName(v));
    }
    return args(std::move(v));
  }

  Error Number(const char* key, std::optional<double>& out) const {
    const Json* v = find(key);
    if (!v)
      return {};
    if (!v->is_number())
      return wrongType(key, "a number", *v);
    out = v->get<double>();
    return {};
  }
  Error Integer(const char* key, std::optional<std::int64_t>& out) const {
    const Json* v = find(key);
    if (!v)
      return {};
    if (v->is_number_integer()) {
      out = v->get<std::int64_t>();
      return {};
    }
    if (v->is_number_float()) {
      double d = v->get<double>();
      if (std::trunc(d) == d && std::abs(d) < 9e15) {
        out = static_cast<std::int64_t>(d);
        return {};
      }
    }
    return wrongType(key, "a whole number", *v);
  }
  Error Bool(const char* key, std::optional<bool>& out) const {
    const Json* v = find(key);
    if (!v)
      return {};
    if (!v->is_boolean())
      return wrongType(key, "true or false", *v);
    out = v->get<bool>();
    return {};
  }
  Error Text(const char* key, std::string& out) const {
    const Json* v = find(key);
    if (!v)
      return {};
    if (!v->is_string())
      return wrongType(key, "a string", *v);
    out = v->get<std::string>();
    return {};
  }

private:
  explicit args(Json v) : v_(std::move(v)) {}
  const Json* find(const char* key) const {
    auto it = v_.find(key);
    return it == v_.end() || it->is_null() ? nullptr : &*it;
  }
  static Error wrongType(const char* key, const char* want, const Json& got) {
    return Error::Failed(std::string("invalid arguments: \"") + key + "\" must be " + want +
                         ", not " + typeName(got));
  }
  Json v_;
};

Reply fromError(const Error& err) {
  return err ? Reply::Fail(err) : Reply::Ok();
}

// Runs the decoding steps in order and stops at the first failure.
Error firstError(std::initializer_list<Error> errors) {
  for (const Error& e : errors) {
    if (e)
      return e;
  }
  return {};
}

} // namespace

Json Track::ToJSON() const {
  Json t = Json::object();
  t["id"] = ID;
  t["type"] = Type;
  if (!Lang.empty())
    t["lang"] = Lang;
  if (!Title.empty())
    t["title"] = Title;
  if (!Codec.empty())
    t["codec"] = Codec;
  if (Channels != 0)
    t["channels"] = Channels;
  t["selected"] = Selected;
  if (Default)
    t["default"] = true;
  if (Forced)
    t["forced"] = true;
  return t;
}

Json mapTracks(const Json& data) {
  Json out = Json::array();
  if (!data.is_array())
    return out;
  for (const Json& entry : data) {
    if (!entry.is_object())
      return Json::array();
    Track t;
    bool albumart = false;
    bool ok = true;
    auto integer = [&](const char* key, std::int64_t& dst) {
      auto it = entry.find(key);
      if (it == entry.end() || it->is_null())
        return;
      if (it->is_number_integer())
        dst = it->get<std::int64_t>();
      else
        ok = false;
    };
    auto text = [&](const char* key, std::string& dst) {
      auto it = entry.find(key);
      if (it == entry.end() || it->is_null())
        return;
      if (it->is_string())
        dst = it->get<std::string>();
      else
        ok = false;
    };
    auto flag = [&](const char* key, bool& dst) {
      auto it = entry.find(key);
      if (it == entry.end() || it->is_null())
        return;
      if (it->is_boolean())
        dst = it->get<bool>();
      else
        ok = false;
    };
    integer("id", t.ID);
    text("type", t.Type);
    text("lang", t.Lang);
    text("title", t.Title);
    text("codec", t.Codec);
    integer("demux-channel-count", t.Channels);
    flag("selected", t.Selected);
    flag("default", t.Default);
    flag("forced", t.Forced);
    flag("albumart", albumart);
    if (!ok)
      return Json::array();
    if (albumart)
      continue;
    if (t.Type == "sub")
      t.Type = "text";
    out.push_back(t.ToJSON());
  }
  return out;
}

int httpCode(std::string_view text) {
  std::string first, second;
  if (!RE2::PartialMatch(text, httpStatusPattern(), &first, &second))
    return 0;
  const std::string& digits = first.empty() ? second : first;
  return digits.empty() ? 0 : std::stoi(digits);
}

std::string FriendlyPlaybackError(std::string_view fileError, std::string_view detail, bool live) {
  std::string s = lower(std::string(fileError) + " " + std::string(detail));
  int code = httpCode(s);
  auto has = [&](std::string_view part) { return s.find(part) != std::string::npos; };
  if (code == 401)
    return "Your provider did not accept the login for this stream (error 401).";
  if (code == 403) {
    return "Your provider refused this stream (error 403). If your screen limit is reached, stop "
           "watching on another device and try again.";
  }
  if (code == 404 && live)
    return "This channel is not broadcasting right now.";
  if (code == 404)
    return "This title is missing from your provider's server (error 404).";
  if (code == 429 || code == 458 || code == 509 || has("max connections") || has("too many")) {
    return "Your provider says too many screens are in use. Stop watching on another device and "
           "try again.";
  }
  if (code >= 500) {
    return fmt::format("Your provider's server had a problem (error {}). Try again in a moment.",
                       code);
  }
  if (has("resolve") || has("connection refused") || has("timed out") ||
      has("network is unreachable")) {
    return "Could not connect to the stream. Check your internet connection.";
  }
  if (has("unrecognized file format") || has("no video or audio")) {
    return "This stream is in a format the player could not read.";
  }
  if (live)
    return "This channel is not available right now.";
  return "This stream would not start. Try again, or pick another.";
}

void Player::Register(Bridge& bridge) {
  bridge.Handle("player.open", [this](const std::string& text) {
    Result<args> a = args::Decode(text);
    if (!a)
      return Reply::Fail(a.error());
    Media m;
    std::optional<bool> live;
    std::optional<double> startAt;
    if (Error err = firstError({a->Text("url", m.URL), a->Bool("isLive", live),
                                a->Number("startAt", startAt), a->Text("title", m.Title)})) {
      return Reply::Fail(err);
    }
    m.Live = live.value_or(false);
    m.StartAt = startAt.value_or(0);
    return fromError(Open(m));
  });

  bridge.Handle("player.stop", [this](const std::string&) {
    Stop();
    return Reply::Ok();
  });
  bridge.Handle("player.play",
                [this](const std::string&) { return fromError(mpv_->Set("pause", false)); });
  bridge.Handle("player.pause",
                [this](const std::string&) { return fromError(mpv_->Set("pause", true)); });
  bridge.Handle("player.toggle", [this](const std::string&) {
    return fromError(mpv_->Do(Json::array({"cycle", "pause"})));
  });

  bridge.Handle("player.seek", [this](const std::string& text) {
    Result<args> a = args::Decode(text);
    if (!a)
      return Reply::Fail(a.error());
    std::optional<double> position, delta;
    if (Error err = firstError({a->Number("position", position), a->Number("delta", delta)})) {
      return Reply::Fail(err);
    }
    if (delta)
      return fromError(mpv_->Do(Json::array({"seek", *delta, "relative"})));
    if (position)
      return fromError(mpv_->Do(Json::array({"seek", std::max(0.0, *position), "absolute"})));
    return Reply::Fail("seek where?");
  });

  bridge.Handle("player.volume", [this](const std::string& text) {
    Result<args> a = args::Decode(text);
    if (!a)
      return Reply::Fail(a.error());
    std::optional<double> volume;
    std::optional<bool> mute;
    if (Error err = firstError({a->Number("volume", volume), a->Bool("mute", mute)})) {
      return Reply::Fail(err);
    }
    // While mpv is not running the stored values reach it when it starts.
    if (volume) {
      double v = std::clamp(*volume, 0.0, 1.5) * 100;
      {
        std::lock_guard lock(mu_);
        volume_ = v;
      }
      Error err = mpv_->Set("volume", v);
      if (err && !IsNotRunning(err))
        return Reply::Fail(err);
    }
    if (mute) {
      {
        std::lock_guard lock(mu_);
        muted_ = *mute;
      }
      Error err = mpv_->Set("mute", *mute);
      if (err && !IsNotRunning(err))
        return Reply::Fail(err);
    }
    return Reply::Ok();
  });

  bridge.Handle("player.track", [this](const std::string& text) {
    Result<args> a = args::Decode(text);
    if (!a)
      return Reply::Fail(a.error());
    std::string type;
    std::optional<std::int64_t> id;
    if (Error err = firstError({a->Text("type", type), a->Integer("id", id)}))
      return Reply::Fail(err);
    const char* prop = type == "audio"   ? "aid"
                       : type == "text"  ? "sid"
                       : type == "video" ? "vid"
                                         : nullptr;
    if (!prop)
      return Reply::Fail("unknown track type");
    std::int64_t n = id.value_or(0);
    return fromError(mpv_->Set(prop, n < 0 ? Json("no") : Json(n)));
  });

  bridge.Handle("player.aspect", [this](const std::string& text) {
    std::string mode;
    if (Result<args> a = args::Decode(text))
      (void)a->Text("mode", mode);
    bool keep = mode != "stretch";
    int panscan = mode == "fit" ? 1 : 0;
    std::string aspect = mode == "4:3" || mode == "16:9" || mode == "21:9" ? mode : "no";
    (void)mpv_->Set("keepaspect", keep);
    (void)mpv_->Set("panscan", panscan);
    (void)mpv_->Set("video-aspect-override", aspect);
    return Reply::Ok();
  });

  bridge.Handle("player.subScale", [this](const std::string& text) {
    Result<args> a = args::Decode(text);
    if (!a)
      return Reply::Fail(a.error());
    std::optional<double> scale;
    if (Error err = a->Number("scale", scale))
      return Reply::Fail(err);
    double s = scale.value_or(0) > 0 ? *scale : 1;
    {
      std::lock_guard lock(mu_);
      subScale_ = s;
    }
    return fromError(mpv_->Set("sub-scale", s));
  });

  bridge.Handle("player.bounds", [this](const std::string& text) {
    Result<args> a = args::Decode(text);
    if (!a)
      return Reply::Fail(a.error());
    std::optional<double> left, top, width, height, dpr;
    if (Error err =
            firstError({a->Number("left", left), a->Number("top", top), a->Number("width", width),
                        a->Number("height", height), a->Number("dpr", dpr)})) {
      return Reply::Fail(err);
    }
    Rect r{left.value_or(0), top.value_or(0), width.value_or(0), height.value_or(0),
           dpr.value_or(0)};
    if (!surf_)
      return Reply::Ok();
    if (r.Width < 2 || r.Height < 2) {
      surf_->Hide();
    } else {
      surf_->Place(r);
      surf_->Show();
    }
    return Reply::Ok();
  });

  bridge.Handle("player.fill", [this](const std::string&) {
    if (surf_) {
      surf_->Fill();
      surf_->Show();
    }
    return Reply::Ok();
  });
  bridge.Handle("player.hide", [this](const std::string&) {
    if (surf_)
      surf_->Hide();
    return Reply::Ok();
  });
  bridge.Handle("player.snapshot", [this](const std::string&) { return Reply::Ok(Snapshot()); });
  bridge.Handle("player.config", [this](const std::string& text) {
    Configure(ParsePrefs(text));
    return Reply::Ok();
  });
}

} // namespace zarvin
