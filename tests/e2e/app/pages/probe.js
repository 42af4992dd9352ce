// A minimal host client for the journeys: calls, events, clicks and the close handshake.
(() => {
  let next = 0;
  const pending = new Map();
  window.hostEvents = [];
  window.clicks = [];
  window.answerClose = true;
  chrome.webview.addEventListener('message', (ev) => {
    const msg = JSON.parse(ev.data);
    if (msg.type === 'reply') {
      const p = pending.get(msg.id);
      if (!p) return;
      pending.delete(msg.id);
      msg.ok ? p.resolve(msg.result) : p.reject(new Error(msg.error || 'failed'));
      return;
    }
    window.hostEvents.push(msg);
    if (msg.event === 'app.closing' && window.answerClose) chrome.webview.postMessage(JSON.stringify({ cmd: 'app.closeReady' }));
  });
  window.hostCall = (cmd, args) => new Promise((resolve, reject) => {
    const id = ++next;
    pending.set(id, { resolve, reject });
    chrome.webview.postMessage(JSON.stringify({ id, cmd, args }));
  });
  window.waitEvent = (name, timeoutMs = 15000) => new Promise((resolve, reject) => {
    const end = Date.now() + timeoutMs;
    const look = () => {
      const found = window.hostEvents.find((e) => e.event === name);
      if (found) return resolve(found);
      if (Date.now() > end) return reject(new Error(`no ${name} event`));
      setTimeout(look, 20);
    };
    look();
  });
  chrome.webview.postMessage(JSON.stringify({ cmd: 'log', args: { level: 'info', message: `probe loaded ${location.href}` } }));
  addEventListener('click', (ev) => window.clicks.push({ x: ev.clientX, y: ev.clientY }));
})();
