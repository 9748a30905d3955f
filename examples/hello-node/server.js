// Answers every request with a greeting; the platform routes traffic to PORT.
const http = require("http");

const port = Number(process.env.PORT) || 3000;

const server = http.createServer((req, res) => {
  res.writeHead(200, { "Content-Type": "text/plain; charset=utf-8" });
  res.end(`Hello from Vantora! You asked for ${req.url}\n`);
});

server.listen(port, () => {
  console.log(`hello-node listening on port ${port}`);
});
