"""Areas of the workspace (memories, flows, scripts, ...), one module each.

Each module registers its routes with routes.route, its tools with
tools.tool and its tables with store.register_schema when imported; every
module in this folder is imported once the core routes are registered, so
a core route that matches the same path wins (see routes.dispatch).
"""

import importlib
import pkgutil

for _module in pkgutil.iter_modules(__path__):
    importlib.import_module(f"{__name__}.{_module.name}")
