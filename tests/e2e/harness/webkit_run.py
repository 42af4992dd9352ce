#!/usr/bin/python3
"""Loads a page in WebKitGTK (the engine of the Linux build) and runs the
body of an async function read from standard input; prints one JSON line,
{"value": <the returned text>} or {"error": <text>}. Run under Xvfb."""
import json
import sys

import gi

gi.require_version('Gtk', '3.0')
gi.require_version('WebKit2', '4.1')
from gi.repository import GLib, Gtk, WebKit2  # noqa: E402

url = sys.argv[1]
timeout = int(sys.argv[2]) if len(sys.argv) > 2 else 60
body = sys.stdin.read()
result = {}

window = Gtk.OffscreenWindow()
view = WebKit2.WebView()
window.add(view)
window.show_all()


def finished(web_view, res, _data):
    try:
        value = web_view.call_async_javascript_function_finish(res)
        result['value'] = value.to_string()
    except GLib.Error as err:
        result['error'] = err.message
    Gtk.main_quit()


def load_changed(web_view, event):
    if event == WebKit2.LoadEvent.FINISHED:
        web_view.call_async_javascript_function(body, -1, None, None, None, None, finished, None)


def give_up():
    result.setdefault('error', 'timed out')
    Gtk.main_quit()
    return False


view.connect('load-changed', load_changed)
GLib.timeout_add_seconds(timeout, give_up)
view.load_uri(url)
Gtk.main()
print(json.dumps(result))
