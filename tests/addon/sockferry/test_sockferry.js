'use strict';
// fdTransfer against a module's hand-over socket (fd_receiver.py): the text
// arrives as its UTF-8 bytes with one working TCP descriptor, bad calls throw
// the addon's TypeErrors or return -1, and a refused call sends nothing.
const test = require('node:test');
const assert = require('node:assert/strict');
const childProcess = require('node:child_process');
const fs = require('node:fs');
const net = require('node:net');
const os = require('node:os');
const path = require('node:path');
const readline = require('node:readline');

const ADDON = process.env.SOCKFERRY_ADDON;
const PYTHON = process.env.ZUR_PYTHON || '/usr/bin/python3';
const WAIT_MS = 20000;
if (!ADDON) {
  throw new Error('SOCKFERRY_ADDON must name the built sockferry.node');
}
const { fdTransfer } = require(ADDON);

function withTimeout(promise, what) {
  let timer;
  const timeout = new Promise((_, reject) => {
    timer = setTimeout(() => reject(new Error(`timed out waiting for ${what}`)), WAIT_MS);
  });
  return Promise.race([promise, timeout]).finally(() => clearTimeout(timer));
}

function once(emitter, event, what) {
  let onEvent;
  let onError;
  return withTimeout(new Promise((resolve, reject) => {
    onEvent = resolve;
    onError = reject;
    emitter.once(event, onEvent);
    emitter.once('error', onError);
  }), what).finally(() => {
    emitter.removeListener(event, onEvent);
    emitter.removeListener('error', onError);
  });
}

// The Python receiver and the JSON lines it reports, in order.
class Receiver {
  constructor(sockPath) {
    this.sockPath = sockPath;
    this.events = [];
    this.waiters = [];
    this.child = childProcess.spawn(PYTHON, [path.join(__dirname, 'fd_receiver.py'), sockPath],
      { stdio: ['pipe', 'pipe', 'inherit'] });
    readline.createInterface({ input: this.child.stdout }).on('line', (line) => {
      const event = JSON.parse(line);
      const waiter = this.waiters.shift();
      if (waiter) waiter(event); else this.events.push(event);
    });
  }

  next(what) {
    if (this.events.length) return Promise.resolve(this.events.shift());
    return withTimeout(new Promise((resolve) => this.waiters.push(resolve)), what);
  }

  stop() {
    this.child.stdin.end();
    this.child.kill();
  }
}

let tmpDir;
let receiver;
let tcpServer;
let handOver; // the web server's connection to the hand-over socket

// One viewer connection: the viewer's end and the web server's accepted end,
// which the server does not read so the bytes stay for the receiving module.
async function viewerConnection() {
  const accepted = once(tcpServer, 'connection', 'the viewer connection');
  const viewer = net.connect(tcpServer.address().port, '127.0.0.1');
  await once(viewer, 'connect', 'the viewer connect');
  return { viewer, served: await accepted };
}

function closedDescriptor() {
  const fd = fs.openSync('/dev/null', 'r');
  fs.closeSync(fd);
  return fd;
}

// Hands a fresh viewer connection over with `text` and checks that the
// receiver got exactly `expected` as bytes and a socket it can talk on.
async function handOffAndCheck(text, expected) {
  const { viewer, served } = await viewerConnection();
  const fd = served._handle.fd;
  const bytes = Buffer.from(expected, 'utf8');

  assert.equal(fdTransfer(handOver._handle.fd, text, fd), bytes.length);
  const msg = await receiver.next('the hand-off message');
  assert.deepEqual(msg, { event: 'message', text: bytes.toString('hex'), fds: 1, family: 'AF_INET', ctrunc: false });

  // The addon closes nothing: the web server still owns its copy and drops it
  // itself, after which the module alone holds the connection.
  assert.ok(fs.fstatSync(fd).isSocket());
  served.destroy();
  const chunks = [];
  viewer.on('data', (chunk) => chunks.push(chunk));
  const ended = once(viewer, 'end', 'the module\'s answer and close');
  viewer.write('ping');
  assert.deepEqual(await receiver.next('the module reading the passed socket'),
    { event: 'tcp', data: Buffer.from('ping').toString('hex') });
  await ended;
  assert.equal(Buffer.concat(chunks).toString(), 'pong:ping');
  viewer.destroy();
}

test.before(async () => {
  tmpDir = fs.mkdtempSync(path.join(os.tmpdir(), 'sockferry-'));
  receiver = new Receiver(path.join(tmpDir, 'rohttp_server.pipe'));
  assert.deepEqual(await receiver.next('the receiver to listen'), { event: 'ready' });
  tcpServer = net.createServer({ pauseOnConnect: true });
  tcpServer.listen(0, '127.0.0.1');
  await once(tcpServer, 'listening', 'the TCP server');
  handOver = net.connect(receiver.sockPath);
  await once(handOver, 'connect', 'the hand-over connection');
});

test.after(() => {
  if (handOver) handOver.destroy();
  if (tcpServer) tcpServer.close();
  if (receiver) receiver.stop();
  if (tmpDir) fs.rmSync(tmpDir, { recursive: true, force: true });
});

test('texts arrive as their UTF-8 bytes with a working descriptor', { timeout: 4 * WAIT_MS }, async (t) => {
  const cases = [
    ['JSON hand-over text', '{"ChannelEID":3,"url":"rtsp://127.0.0.1/ch1"}', '{"ChannelEID":3,"url":"rtsp://127.0.0.1/ch1"}'],
    ['non-ASCII text, result counts bytes', 'Kamera Süd 東京 😀', 'Kamera Süd 東京 😀'],
    ['number as its string form', 554, '554'],
    ['object as its toString', { toString: () => 'OPTIONS * RTSP/1.0\r\nCSeq: 1\r\n\r\n' }, 'OPTIONS * RTSP/1.0\r\nCSeq: 1\r\n\r\n'],
  ];
  for (const [name, text, expected] of cases) {
    await t.test(name, () => handOffAndCheck(text, expected));
  }
});

test('refused and failed calls send nothing', { timeout: 4 * WAIT_MS }, async (t) => {
  const { viewer, served } = await viewerConnection();
  const sock = handOver._handle.fd;
  const fd = served._handle.fd;
  const file = fs.openSync('/dev/null', 'r');
  const cases = [
    // name, arguments (built at the call, so a closed number is not reused), TypeError text or the result
    ['two arguments', () => [sock, 'x'], 'Wrong number of arguments'],
    ['no arguments', () => [], 'Wrong number of arguments'],
    ['four arguments', () => [sock, 'x', fd, 0], 'Wrong number of arguments'],
    ['socket as a string', () => [String(sock), 'x', fd], 'Wrong arguments'],
    ['descriptor as a string', () => [sock, 'x', String(fd)], 'Wrong arguments'],
    ['fractional socket', () => [sock + 0.5, 'x', fd], 'Wrong arguments'],
    ['descriptor beyond 32 bits', () => [sock, 'x', 2 ** 32 + fd], 'Wrong arguments'],
    ['empty text', () => [sock, '', fd], -1],
    ['text empty as a string', () => [sock, [], fd], -1],
    ['closed descriptor to pass', () => [sock, 'x', closedDescriptor()], -1],
    ['closed socket', () => [closedDescriptor(), 'x', fd], -1],
    ['socket that is no socket', () => [file, 'x', fd], -1],
    ['negative socket', () => [-1, 'x', fd], -1],
  ];
  try {
    for (const [name, args, outcome] of cases) {
      await t.test(name, () => {
        if (typeof outcome === 'string') {
          assert.throws(() => fdTransfer(...args()), { name: 'TypeError', message: outcome });
        } else {
          assert.equal(fdTransfer(...args()), outcome);
        }
      });
    }
  } finally {
    fs.closeSync(file);
    served.destroy();
    viewer.destroy();
  }
  // The first thing the receiver sees after all of them is the next good call.
  await handOffAndCheck('after the refused calls', 'after the refused calls');
});

test('a receiver that has gone away gives -1, not an exception', { timeout: WAIT_MS * 2 }, async () => {
  const goneServer = net.createServer((conn) => conn.destroy());
  const goneSock = path.join(tmpDir, 'gone.pipe');
  goneServer.listen(goneSock);
  await once(goneServer, 'listening', 'the vanishing receiver');
  // Half-open keeps our end (and its descriptor) after the peer's close.
  const conn = net.connect({ path: goneSock, allowHalfOpen: true });
  conn.resume();
  await once(conn, 'end', 'the receiver to close');
  const { viewer, served } = await viewerConnection();
  try {
    assert.equal(fdTransfer(conn._handle.fd, 'GET / HTTP/1.1\r\n', served._handle.fd), -1);
  } finally {
    served.destroy();
    viewer.destroy();
    conn.destroy();
    goneServer.close();
  }
});

test('prints the passed descriptor before sending', () => {
  const script = `const { fdTransfer } = require(${JSON.stringify(ADDON)});
console.log(String(fdTransfer(-1, 'x', 7)));`;
  const run = childProcess.spawnSync(process.execPath, ['-e', script], { encoding: 'utf8', timeout: WAIT_MS });
  assert.equal(run.status, 0, run.stderr);
  assert.equal(run.stdout, 'passing fd 7\n-1\n');
});
