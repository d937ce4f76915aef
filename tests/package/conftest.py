import os
import sys

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(here))                           # the tests' shared helpers
sys.path.insert(0, os.path.join(os.path.dirname(here), "..", "tools"))
