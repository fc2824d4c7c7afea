#!/usr/bin/env python3
"""An open-loop paced HTTP client, for the latency figure of
scripts/bench_web.sh (wrk sends as fast as it can and has no rate).

    paced_get.py URL RATE SECONDS [CONNECTIONS]

Request k is due at start + k/RATE, whether or not the earlier ones have
been answered; CONNECTIONS threads (default 4), each with one keep-alive
connection, take the due requests in turn. A request's latency runs from
the moment it was due to the end of its answer, so a server that falls
behind is charged for the wait too. Prints the number of requests, the
rate reached, and the latency percentiles in milliseconds; the status is 1
when an answer was not 200.
"""

import http.client
import sys
import threading
import time
import urllib.parse


def main():
    target, rate, seconds = sys.argv[1], float(sys.argv[2]), float(sys.argv[3])
    connections = int(sys.argv[4]) if len(sys.argv) > 4 else 4
    parts = urllib.parse.urlsplit(target)
    path = parts.path + ("?" + parts.query if parts.query else "")
    total = int(rate * seconds)
    lock = threading.Lock()
    next_request = [0]
    latencies = []
    failures = []
    start = time.monotonic() + 0.2

    def worker():
        connection = http.client.HTTPConnection(parts.hostname, parts.port or 80, timeout=10)
        while True:
            with lock:
                k = next_request[0]
                next_request[0] += 1
            if k >= total:
                break
            due = start + k / rate
            pause = due - time.monotonic()
            if pause > 0:
                time.sleep(pause)
            try:
                connection.request("GET", path)
                answer = connection.getresponse()
                answer.read()
                status = answer.status
            except (OSError, http.client.HTTPException) as error:
                connection.close()
                connection = http.client.HTTPConnection(parts.hostname, parts.port or 80, timeout=10)
                status = str(error)
            done = time.monotonic()
            with lock:
                latencies.append(done - due)
                if status != 200:
                    failures.append(status)
        connection.close()

    threads = [threading.Thread(target=worker) for _ in range(connections)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    elapsed = time.monotonic() - start
    latencies.sort()

    def percentile(p):
        return latencies[min(len(latencies) - 1, int(len(latencies) * p / 100))] * 1000

    print(f"{len(latencies)} requests in {elapsed:.1f} s ({len(latencies) / elapsed:.0f}/s, "
          f"{connections} connections); latency ms: p50 {percentile(50):.2f}  "
          f"p90 {percentile(90):.2f}  p99 {percentile(99):.2f}  max {latencies[-1] * 1000:.2f}")
    if failures:
        print(f"{len(failures)} answers were not 200: {failures[:5]}")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
