// Reads the window's main page through WebKit's remote inspector, for
// bench/window/attribute.sh. The program runs with
// WEBKIT_INSPECTOR_HTTP_SERVER=HOST:PORT, which lists the pages it can inspect.
//
//   node inspect.mjs HOST:PORT dom FILE    the page as it stands, without its scripts, into FILE
//   node inspect.mjs HOST:PORT heap [N]    the script heap after a full collection: the N (15)
//                                          largest kinds of object, their count and size
//
// Node 20 has no WebSocket of its own, and a heap snapshot is one message of
// several MiB: a plain client of the protocol's few frames reads it whole.
import crypto from 'node:crypto';
import fs from 'node:fs';
import net from 'node:net';

function connect(url) {
  const u = new URL(url);
  const sock = net.connect(Number(u.port), u.hostname);
  const handlers = { message: () => {} };
  let buf = Buffer.alloc(0);
  let open = false;
  let parts = [];
  sock.on('connect', () => {
    const key = crypto.randomBytes(16).toString('base64');
    sock.write(`GET ${u.pathname} HTTP/1.1\r\nHost: ${u.host}\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n` +
      `Sec-WebSocket-Key: ${key}\r\nSec-WebSocket-Version: 13\r\n\r\n`);
  });
  sock.on('data', (data) => {
    buf = Buffer.concat([buf, data]);
    if (!open) {
      const end = buf.indexOf('\r\n\r\n');
      if (end < 0) return;
      if (!/^HTTP\/1\.1 101/.test(buf.subarray(0, end).toString())) throw new Error('the inspector refused the connection');
      buf = buf.subarray(end + 4);
      open = true;
    }
    for (;;) {
      if (buf.length < 2) return;
      const fin = buf[0] & 0x80;
      const op = buf[0] & 0x0f;
      let len = buf[1] & 0x7f;
      let at = 2;
      if (len === 126) {
        if (buf.length < 4) return;
        len = buf.readUInt16BE(2);
        at = 4;
      } else if (len === 127) {
        if (buf.length < 10) return;
        len = Number(buf.readBigUInt64BE(2));
        at = 10;
      }
      if (buf.length < at + len) return;
      const payload = buf.subarray(at, at + len);
      buf = buf.subarray(at + len);
      if (op === 8) return sock.destroy();
      if (op === 9 || op === 10) continue;
      parts.push(payload);
      if (fin) {
        const text = Buffer.concat(parts).toString('utf8');
        parts = [];
        handlers.message(text);
      }
    }
  });
  return {
    on(name, fn) {
      handlers[name] = fn;
    },
    send(text) {
      const body = Buffer.from(text);
      const mask = crypto.randomBytes(4);
      let head;
      if (body.length < 126) {
        head = Buffer.from([0x81, 0x80 | body.length]);
      } else if (body.length < 65536) {
        head = Buffer.alloc(4);
        head[0] = 0x81;
        head[1] = 0x80 | 126;
        head.writeUInt16BE(body.length, 2);
      } else {
        head = Buffer.alloc(10);
        head[0] = 0x81;
        head[1] = 0x80 | 127;
        head.writeBigUInt64BE(BigInt(body.length), 2);
      }
      for (let i = 0; i < body.length; i++) body[i] ^= mask[i & 3];
      sock.write(Buffer.concat([head, mask, body]));
    },
    close() {
      sock.destroy();
    },
  };
}

// The page's commands go through its target, which the inspector announces first.
function session(ws) {
  let next = 1;
  let target = null;
  const waiting = new Map();
  let ready;
  const announced = new Promise((resolve) => (ready = resolve));
  ws.on('message', (text) => {
    const m = JSON.parse(text);
    if (m.method === 'Target.targetCreated') {
      target ??= m.params.targetInfo.targetId;
      ready();
    } else if (m.method === 'Target.dispatchMessageFromTarget') {
      const inner = JSON.parse(m.params.message);
      const done = waiting.get(inner.id);
      if (done) {
        waiting.delete(inner.id);
        done(inner);
      }
    }
  });
  return {
    announced,
    call(method, params = {}) {
      const id = next++;
      const message = JSON.stringify({ id, method, params });
      ws.send(JSON.stringify({ id: next++, method: 'Target.sendMessageToTarget', params: { targetId: target, message } }));
      return new Promise((resolve, reject) =>
        waiting.set(id, (reply) => (reply.error ? reject(new Error(`${method}: ${reply.error.message}`)) : resolve(reply.result))));
    },
  };
}

async function pageSocket(hostPort) {
  const listing = await (await fetch(`http://${hostPort}/`)).text();
  const paths = [...listing.matchAll(/socket\/\d+\/\d+\/WebPage/g)].map((m) => m[0]);
  // The main page: the splash has gone by the time the window is measured.
  if (paths.length === 0) throw new Error('no inspectable page');
  return `ws://${hostPort}/${paths[paths.length - 1]}`;
}

// Without its scripts, with one that tells the window it is ready (it shows
// the main window only then): the same document, styles and fonts, no script
// engine work.
async function dom(page, file) {
  const r = await page.call('Runtime.evaluate', { expression: 'document.documentElement.outerHTML', returnByValue: true });
  const html = r.result.value
    .replace(/<script\b[^>]*>[\s\S]*?<\/script>/g, '')
    .replace(/<link rel="modulepreload"[^>]*>/g, '')
    .replace('</head>', '<script type="module" crossorigin src="/assets/ready.js"></script></head>');
  fs.writeFileSync(file, `<!doctype html>${html}`);
}

async function heap(page, count) {
  await page.call('Heap.enable');
  await page.call('Heap.gc');
  const { snapshotData } = await page.call('Heap.snapshot');
  const snapshot = JSON.parse(snapshotData);
  // Four numbers a node: id, size, kind, flags.
  const nodes = snapshot.nodes;
  const kinds = new Map();
  let total = 0;
  for (let i = 0; i < nodes.length; i += 4) {
    const name = snapshot.nodeClassNames[nodes[i + 2]];
    const k = kinds.get(name) ?? { n: 0, size: 0 };
    k.n++;
    k.size += nodes[i + 1];
    total += nodes[i + 1];
    kinds.set(name, k);
  }
  console.log(`script heap after a full collection: ${(total / 1048576).toFixed(1)} MiB in ${nodes.length / 4} objects`);
  for (const [name, k] of [...kinds].sort((a, b) => b[1].size - a[1].size).slice(0, count))
    console.log(`  ${(k.size / 1024).toFixed(0).padStart(6)} KiB ${String(k.n).padStart(6)}  ${name}`);
}

const [hostPort, what, arg] = process.argv.slice(2);
const ws = connect(await pageSocket(hostPort));
const page = session(ws);
const timeout = setTimeout(() => {
  console.error('the inspector did not answer');
  process.exit(1);
}, 60000);
await page.announced;
if (what === 'dom') await dom(page, arg);
else if (what === 'heap') await heap(page, Number(arg ?? 15));
else throw new Error(`unknown request ${what}`);
clearTimeout(timeout);
ws.close();
