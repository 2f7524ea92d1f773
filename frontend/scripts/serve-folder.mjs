// A static server on a free local port for the browser checks: files of the
// folder, index.html for anything else (the app routes on the client).
// `head(url)` gives what to put first in the <head> of a page it serves.
import { createServer } from 'node:http';
import { readFileSync, statSync } from 'node:fs';
import { extname, join, normalize } from 'node:path';

const TYPES = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.woff2': 'font/woff2', '.svg': 'image/svg+xml' };

export function serve(folder, { head } = {}) {
  const server = createServer((req, res) => {
    const path = normalize(decodeURIComponent(new URL(req.url, 'http://x').pathname)).replace(/^(\.\.[/\\])+/, '');
    let file = join(folder, path);
    try {
      if (!file.startsWith(folder) || !statSync(file).isFile()) throw new Error('not a file');
    } catch {
      file = join(folder, 'index.html');
    }
    let body = readFileSync(file);
    const first = extname(file) === '.html' && head ? head(req.url) : '';
    if (first) body = body.toString('utf8').replace(/<head[^>]*>/i, (tag) => tag + first);
    res.writeHead(200, { 'Content-Type': TYPES[extname(file)] ?? 'application/octet-stream' });
    res.end(body);
  });
  return new Promise((ok) => server.listen(0, '127.0.0.1', () => ok(server)));
}
