/* The least a status of many controllers can cost: one process, one poll loop, a socket
 * per controller, the input read then the output read of each, replies taken only from the
 * controller's own address and port. No retries, no output. The baseline of bench_fleet.
 * Usage: fleet_baseline FIRST-ADDRESS COUNT PORT TIMEOUT-MS */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

static long long NowMs(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (long long)t.tv_sec * 1000 + t.tv_nsec / 1000000;
}

int main(int argc, char** argv) {
  if (argc != 5) return 2;
  struct in_addr first;
  if (inet_pton(AF_INET, argv[1], &first) != 1) return 2;
  const int count = atoi(argv[2]);
  const int port = atoi(argv[3]);
  const int timeoutMs = atoi(argv[4]);
  if (count < 1 || count > 4096) return 2;
  struct pollfd* fds = calloc((size_t)count, sizeof *fds);
  struct sockaddr_in* to = calloc((size_t)count, sizeof *to);
  int* step = calloc((size_t)count, sizeof *step); /* 0 inputs, 1 outputs, 2 done */
  long long* deadline = calloc((size_t)count, sizeof *deadline);
  int left = count, failed = 0;
  for (int i = 0; i < count; ++i) {
    to[i].sin_family = AF_INET;
    to[i].sin_port = htons((unsigned short)port);
    to[i].sin_addr.s_addr = htonl(ntohl(first.s_addr) + (unsigned)i);
    fds[i].fd = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0);
    fds[i].events = POLLIN;
    sendto(fds[i].fd, "VEDOVIZ0", 8, 0, (struct sockaddr*)&to[i], sizeof to[i]);
    deadline[i] = NowMs() + timeoutMs;
  }
  while (left > 0) {
    long long soonest = -1;
    for (int i = 0; i < count; ++i) {
      if (step[i] < 2 && (soonest < 0 || deadline[i] < soonest)) soonest = deadline[i];
    }
    long long wait = soonest - NowMs();
    if (poll(fds, (nfds_t)count, wait > 0 ? (int)wait : 0) < 0) return 1;
    const long long now = NowMs();
    for (int i = 0; i < count; ++i) {
      if (step[i] == 2) continue;
      if (fds[i].revents & POLLIN) {
        char buffer[8192];
        struct sockaddr_in from;
        socklen_t len = sizeof from;
        const ssize_t got =
            recvfrom(fds[i].fd, buffer, sizeof buffer, 0, (struct sockaddr*)&from, &len);
        if (got > 0 && from.sin_addr.s_addr == to[i].sin_addr.s_addr &&
            from.sin_port == to[i].sin_port) {
          if (++step[i] == 1) {
            sendto(fds[i].fd, "VEDOVIZ2", 8, 0, (struct sockaddr*)&to[i], sizeof to[i]);
            deadline[i] = now + timeoutMs;
          } else {
            --left;
            fds[i].fd = -fds[i].fd - 1; /* poll skips it */
          }
          continue;
        }
      }
      if (now >= deadline[i]) {
        step[i] = 2;
        --left;
        ++failed;
        fds[i].fd = -fds[i].fd - 1;
      }
    }
  }
  return failed > 0 ? 1 : 0;
}
