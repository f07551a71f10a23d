"""The Space tools: Spaces changed one at a time, on the same per-stack list
that POST /spaces/state merges (see blocks.py).

  create_space            {"name", "group_id"}           -> {"space"}
  update_space            {"space_id", "name", "group_id"} -> {"space"}
  delete_space            {"space_id", "group_id"}       -> {"ok", "space_id"}
  remove_block_from_space {"space_id", "block_id", "group_id"} -> {"space"}

A name is kept trimmed; a blank one, or one another Space of the stack holds
(letter case aside), is refused. Main ("main") holds every Block: it cannot be
renamed or deleted, and no Block is removed from it. A deleted Space is
remembered as deleted, so that no later push of the Spaces state, with or
without a base, brings it back. Every refusal answers a string "error".
"""

from ..store import new_id
from ..tools import ToolError, _group, _string, tool
from .blocks import MAIN_SPACE, remember_deleted, save_spaces, stack_spaces

MAIN_ID = MAIN_SPACE["id"]


def _name(args, spaces, keep_id=None):
    name = (_string(args, "name", "") or "").strip()
    if not name:
        raise ToolError("A Space needs a name.")
    folded = name.casefold()
    for space in spaces:
        if space["id"] != keep_id and space["name"].strip().casefold() == folded:
            raise ToolError(f"A Space named \u201c{space['name']}\u201d already exists.")
    return name


def _find(spaces, space_id):
    for space in spaces:
        if space["id"] == space_id:
            return space
    raise ToolError(f"Space not found: {space_id}")


@tool("create_space", "Create Space", "Creates an empty Space in a stack.", "Blocks")
def _create_space(store, args):
    group = _group(store, args)
    with store.writing() as db:
        spaces = stack_spaces(db, group)
        space = {"id": new_id(), "name": _name(args, spaces), "blockIDs": [], "positions": {}}
        spaces.append(space)
        save_spaces(db, group, spaces)
    return {"space": space}


@tool("update_space", "Rename Space", "Gives a Space a new name.", "Blocks")
def _update_space(store, args):
    group = _group(store, args)
    space_id = _string(args, "space_id", required=True)
    with store.writing() as db:
        spaces = stack_spaces(db, group)
        space = _find(spaces, space_id)
        if space_id == MAIN_ID:
            raise ToolError("Main cannot be renamed.")
        space["name"] = _name(args, spaces, keep_id=space_id)
        save_spaces(db, group, spaces)
    return {"space": space}


@tool("delete_space", "Delete Space", "Deletes a Space; its Blocks stay in the stack.", "Blocks")
def _delete_space(store, args):
    group = _group(store, args)
    space_id = _string(args, "space_id", required=True)
    with store.writing() as db:
        spaces = stack_spaces(db, group)
        _find(spaces, space_id)
        if space_id == MAIN_ID:
            raise ToolError("Main cannot be deleted.")
        save_spaces(db, group, [s for s in spaces if s["id"] != space_id])
        remember_deleted(db, group, space_id)
    return {"ok": True, "space_id": space_id}


@tool("remove_block_from_space", "Remove Block from Space",
      "Takes a Block out of a Space; the Block stays in the stack.", "Blocks")
def _remove_block_from_space(store, args):
    group = _group(store, args)
    space_id = _string(args, "space_id", required=True)
    block_id = _string(args, "block_id", required=True)
    with store.writing() as db:
        spaces = stack_spaces(db, group)
        space = _find(spaces, space_id)
        if space_id == MAIN_ID:
            raise ToolError("Main holds every Block of the stack; delete the Block to remove it.")
        if block_id not in space["blockIDs"]:
            raise ToolError(f"Block {block_id} is not in the Space \u201c{space['name']}\u201d.")
        space["blockIDs"] = [i for i in space["blockIDs"] if i != block_id]
        space["positions"].pop(block_id, None)
        save_spaces(db, group, spaces)
    return {"space": space}
