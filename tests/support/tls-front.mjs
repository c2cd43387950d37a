// TLS in front of the Windows tests' fake service. Under wine the fake serves plain HTTP (OpenSSL would be the
// slowest library of the Windows build, and only the fake needs it); this process, on the Linux side,
// terminates TLS with the test CA's server certificate and passes the bytes through unchanged, so the Windows
// client still talks TLS to a host name it checks against the CA file, stalls and cut-short bodies included.
//
//   node tls-front.mjs CERT KEY     prints its control port on the first line, then serves until stopped
//
// Control, plain HTTP on 127.0.0.1: "POST /open?port=P" answers the port of a new TLS listener that passes
// each connection to 127.0.0.1:P; "POST /close?port=Q" stops that listener and ends its connections.
import fs from 'node:fs';
import http from 'node:http';
import net from 'node:net';
import tls from 'node:tls';

const [cert, key] = process.argv.slice(2).map((file) => fs.readFileSync(file));
const fronts = new Map(); // listener port -> { server, sockets }

function passThrough(client, upstreamPort, sockets) {
  const upstream = net.connect(upstreamPort, '127.0.0.1');
  sockets.add(client);
  sockets.add(upstream);
  // An orderly end on one side ends the other once its bytes are written (pipe's own end); a failure on
  // either side breaks the other at once, as a reset connection would.
  client.pipe(upstream);
  upstream.pipe(client);
  client.on('error', () => upstream.destroy());
  upstream.on('error', () => client.destroy());
  client.on('close', () => {
    upstream.destroy();
    sockets.delete(client);
  });
  upstream.on('close', () => sockets.delete(upstream));
}

function open(upstreamPort) {
  return new Promise((resolve, reject) => {
    const sockets = new Set();
    const server = tls.createServer({ cert, key }, (client) => passThrough(client, upstreamPort, sockets));
    // A client that gives up during the handshake is not a failure of the front.
    server.on('tlsClientError', () => {});
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const port = server.address().port;
      fronts.set(port, { server, sockets });
      resolve(port);
    });
  });
}

function close(port) {
  const front = fronts.get(port);
  if (!front) return false;
  fronts.delete(port);
  front.server.close();
  for (const socket of front.sockets) socket.destroy();
  return true;
}

const control = http.createServer(async (request, response) => {
  const url = new URL(request.url, 'http://control');
  const port = Number(url.searchParams.get('port'));
  request.resume();
  try {
    if (request.method === 'POST' && url.pathname === '/open' && port > 0) {
      response.end(String(await open(port)));
    } else if (request.method === 'POST' && url.pathname === '/close' && close(port)) {
      response.end('closed');
    } else {
      response.statusCode = 404;
      response.end();
    }
  } catch (error) {
    response.statusCode = 500;
    response.end(String(error));
  }
});
control.listen(0, '127.0.0.1', () => console.log(control.address().port));
