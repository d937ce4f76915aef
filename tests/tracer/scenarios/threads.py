import threading
import time

counter = [0]
running = [True]


def worker():
    while running[0]:
        counter[0] += 1


thread = threading.Thread(target=worker, name="worker")
thread.start()
time.sleep(0.05)
stop_here = 1
running[0] = False
thread.join()
done = counter[0]
