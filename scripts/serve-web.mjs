// A static server for the browser build: serves a folder (build/web by
// default) on 127.0.0.1 and prints the game page's address.
// usage: node scripts/serve-web.mjs [DIR] [PORT]   (PORT 0: any free one)
import http from 'node:http';
import fs from 'node:fs';
import path from 'node:path';

const root = path.resolve(process.argv[2] || 'build/web');
const port = Number(process.argv[3] ?? 8080);
const types = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript',
  '.wasm': 'application/wasm',
  '.data': 'application/octet-stream',
};

const server = http.createServer((req, res) => {
  const name = decodeURIComponent(new URL(req.url, 'http://x').pathname);
  const file = path.resolve(root, '.' + (name === '/' ? '/pomikan.html' : name));
  if (file !== root && !file.startsWith(root + path.sep)) {
    res.writeHead(403).end();
    return;
  }
  fs.readFile(file, (err, body) => {
    if (err) {
      res.writeHead(404).end();
      return;
    }
    res.writeHead(200, {'Content-Type': types[path.extname(file)] || 'application/octet-stream'});
    res.end(body);
  });
});
server.listen(port, '127.0.0.1', () => {
  console.log(`serving ${root}`);
  console.log(`play at http://127.0.0.1:${server.address().port}/pomikan.html (Ctrl+C stops)`);
});
