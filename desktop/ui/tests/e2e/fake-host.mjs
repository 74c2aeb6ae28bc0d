// A stand-in for the native test host, for the browser tests: serves the page
// build and fakes commands and events through the contract of TRANSPORT.md.
// Window grants are read from the native capability table's source, so the
// two never drift apart.
import { randomBytes, timingSafeEqual } from 'node:crypto';
import { existsSync, readFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { extname, join, normalize } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = fileURLToPath(new URL('.', import.meta.url));
export const DIST = join(here, '..', '..', 'dist');
const CAPABILITIES = join(here, '..', '..', '..', 'src', 'app_context', 'capabilities.cpp');

export const POLICY =
  "default-src 'self'; img-src 'self' data: asset: http://asset.localhost; font-src 'self'; " +
  "style-src 'self' 'unsafe-inline'; script-src 'self'; connect-src 'self' ipc: http://ipc.localhost; " +
  "object-src 'none'; base-uri 'self'; frame-ancestors 'none'";

const TYPES = {
  '.html': 'text/html; charset=utf-8', '.js': 'text/javascript; charset=utf-8', '.css': 'text/css; charset=utf-8',
  '.svg': 'image/svg+xml', '.png': 'image/png', '.woff2': 'font/woff2', '.json': 'application/json', '.map': 'application/json',
};

function readGrants() {
  const src = readFileSync(CAPABILITIES, 'utf8');
  const arrays = {};
  for (const m of src.matchAll(/std::array<std::string_view, \d+> (\w+)\{([^}]*)\}/g))
    arrays[m[1]] = [...m[2].matchAll(/"([^"]+)"/g)].map((x) => x[1]);
  const grants = [];
  for (const m of src.matchAll(/\{(k\w+), (k\w+)\}/g)) grants.push({ windows: arrays[m[1]], ops: arrays[m[2]] });
  return grants;
}

export function startFakeHost() {
  const token = randomBytes(16).toString('hex');
  const grants = readGrants();
  const answers = new Map(); // name -> { ok } | { error } | (args, label) => answer (or a promise of one)
  const streams = new Map(); // label -> Set<response>
  const calls = [];

  const tokenOk = (req, url) => {
    const given = url.searchParams.get('token') ??
      (req.headers.authorization?.startsWith('Bearer ') ? req.headers.authorization.slice(7) : null) ??
      /(?:^|; )quorvane_token=([^;]+)/.exec(req.headers.cookie ?? '')?.[1] ?? '';
    const a = Buffer.from(given);
    const b = Buffer.from(token);
    return a.length === b.length && timingSafeEqual(a, b);
  };

  const emit = (label, event, payload = null) => {
    const data = `data: ${JSON.stringify({ event, payload })}\n\n`;
    for (const [l, set] of streams) if (label === null || l === label) for (const res of set) res.write(data);
  };

  const answer = (name, args, label) => {
    if (name.includes(':')) {
      const allowed = grants.some((g) => g.windows.includes(label) && g.ops.includes(name));
      if (!allowed) return { error: { kind: 'notAllowed', message: `${name} is not allowed in window ${label}` } };
      if (name === 'event:emit') emit(null, args.event, args.payload);
      if (name === 'event:emit_to') emit(args.target, args.event, args.payload);
      return { ok: name === 'window:is_maximized' ? false : null };
    }
    const a = answers.get(name);
    if (typeof a === 'function') return a(args, label);
    if (a) return a;
    if (name === 'host_languages') return { ok: [] };
    if (name === 'host_clock_locale' || name === 'notebook_open_failure') return { ok: null };
    // An empty notebook, so the timeline draws its empty state.
    if (name === 'entries_page') return { ok: [] };
    if (name === 'entries_count') return { ok: 0 };
    return { ok: null };
  };

  const server = createServer((req, res) => {
    const url = new URL(req.url, `http://${req.headers.host}`);
    const port = server.address().port;
    if (req.headers.host !== `127.0.0.1:${port}`) return void res.writeHead(403).end();
    if (req.headers.origin && req.headers.origin !== `http://127.0.0.1:${port}`) return void res.writeHead(403).end();
    if (!tokenOk(req, url)) return void res.writeHead(401).end();

    if (url.pathname === '/__meta') {
      res.writeHead(200, { 'Content-Type': 'application/json' });
      return void res.end(JSON.stringify({ label: url.searchParams.get('label') ?? 'main', platform: { os: 'linux', modifier: 'ctrl', systemHides: false } }));
    }
    if (url.pathname === '/__events') {
      const label = url.searchParams.get('label') ?? 'main';
      res.writeHead(200, { 'Content-Type': 'text/event-stream', 'Cache-Control': 'no-cache' });
      res.write(': open\n\n');
      if (!streams.has(label)) streams.set(label, new Set());
      streams.get(label).add(res);
      req.on('close', () => streams.get(label).delete(res));
      return;
    }
    if (url.pathname.startsWith('/__invoke/') && req.method === 'POST') {
      const name = decodeURIComponent(url.pathname.slice('/__invoke/'.length));
      const label = req.headers['x-quorvane-window'] ?? 'main';
      let body = '';
      req.on('data', (c) => (body += c));
      req.on('end', () => {
        const args = body ? JSON.parse(body) : {};
        calls.push({ name, args, label });
        // An answer may be a promise: the call then waits as a slow command would.
        void Promise.resolve(answer(name, args, label)).then((a) => {
          res.writeHead(200, { 'Content-Type': 'application/json' });
          res.end(JSON.stringify(a));
        });
      });
      return;
    }
    let path = url.pathname === '/' ? '/index.html' : url.pathname;
    let file = normalize(join(DIST, path));
    if (!file.startsWith(DIST) || !existsSync(file)) {
      if (path.startsWith('/assets/')) return void res.writeHead(404, { 'Content-Type': 'text/plain' }).end('Not found');
      path = '/index.html';
      file = join(DIST, path);
    }
    const type = TYPES[extname(file)] ?? 'application/octet-stream';
    const headers = { 'Content-Type': type };
    if (type.startsWith('text/html')) {
      headers['Content-Security-Policy'] = POLICY;
      if (url.searchParams.get('token')) headers['Set-Cookie'] = `quorvane_token=${token}; HttpOnly; SameSite=Strict; Path=/`;
    }
    res.writeHead(200, headers);
    res.end(readFileSync(file));
  });

  return new Promise((resolve) => {
    server.listen(0, '127.0.0.1', () => {
      const base = `http://127.0.0.1:${server.address().port}`;
      resolve({
        base,
        token,
        answers,
        calls,
        emit,
        pageUrl: (label = 'main', path = '/') => `${base}${path}?token=${token}&label=${label}`,
        close: () =>
          new Promise((r) => {
            for (const set of streams.values()) for (const s of set) s.end();
            server.closeAllConnections?.();
            server.close(r);
          }),
      });
    });
  });
}
