"""One relay of relaybridge driven by labgrid's own power driver.

A labgrid environment with a NetworkPowerPort of the rest model on the bridge's value URL,
and the NetworkPowerDriver bound to it: get, on, off and cycle, each switch read back
through labgrid (its rest backend does not check a PUT's status). Prints the states read,
0 or 1, in that order.

Usage: /usr/bin/python3 labgrid_power.py URL_WITH_INDEX INDEX DELAY
"""

import os
import sys
import tempfile

from labgrid import Environment

ENVIRONMENT = """targets:
  main:
    resources:
      NetworkPowerPort:
        model: rest
        host: '{url}'
        index: {index}
    drivers:
      NetworkPowerDriver:
        delay: {delay}
"""


def main():
    url, index, delay = sys.argv[1], sys.argv[2], float(sys.argv[3])
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "environment.yaml")
        with open(path, "w", encoding="utf-8") as file:
            file.write(ENVIRONMENT.format(url=url, index=index, delay=delay))
        target = Environment(config_file=path).get_target("main")
        power = target.get_driver("PowerProtocol")
        seen = [power.get()]
        power.on()
        seen.append(power.get())
        power.off()
        seen.append(power.get())
        power.cycle()
        seen.append(power.get())
        target.deactivate_all_drivers()
    print(" ".join("1" if on else "0" for on in seen))


if __name__ == "__main__":
    main()
