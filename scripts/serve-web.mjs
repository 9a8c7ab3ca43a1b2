// A static server for the browser build: serves a folder (build/web by
// default) on 127.0.0.1 and prints the game page's address. The page tests
// (tests/web/page/harness.mjs) serve through the same function.
// usage: node scripts/serve-web.mjs [DIR] [PORT]   (PORT 0: any free one)
import http from 'node:http';
import fs from 'node:fs';
import path from 'node:path';
import {fileURLToPath} from 'node:url';

const kTypes = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript',
  '.mjs': 'text/javascript',
  '.wasm': 'application/wasm',
  '.data': 'application/octet-stream',
  '.png': 'image/png',
  '.json': 'application/json',
};

// Serves the files under root on 127.0.0.1:port (0: a free one), "/" as
// index; nothing outside root (the path is resolved and must stay inside).
// Resolves to {server, url}.
export function serve(root, port = 0, index = '/pomikan.html') {
  const base = path.resolve(root);
  const server = http.createServer((req, res) => {
    const name = decodeURIComponent(new URL(req.url, 'http://x').pathname);
    const file = path.resolve(base, '.' + (name === '/' ? index : name));
    if (file !== base && !file.startsWith(base + path.sep)) {
      res.writeHead(403).end();
      return;
    }
    fs.readFile(file, (err, body) => {
      if (err) {
        res.writeHead(404).end();
        return;
      }
      res.writeHead(200, {
        'Content-Type': kTypes[path.extname(file)] || 'application/octet-stream',
        'Cache-Control': 'no-store',
      });
      res.end(body);
    });
  });
  return new Promise((resolve, reject) => {
    server.on('error', reject);
    server.listen(port, '127.0.0.1', () =>
      resolve({server, url: `http://127.0.0.1:${server.address().port}/`}));
  });
}

if (process.argv[1] && path.resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  const root = path.resolve(process.argv[2] || 'build/web');
  const {url} = await serve(root, Number(process.argv[3] ?? 8080));
  console.log(`serving ${root}`);
  console.log(`play at ${url}pomikan.html (Ctrl+C stops)`);
}
