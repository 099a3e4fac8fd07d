// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { groupMessages, type GroupMessagesApi } from "../../engine/groups";
import { ALICE as ME, BOB, CAROL } from "../../engine/message-store/test-fixtures";
import { GroupsProvider } from "../hooks/GroupsProvider";
import { NewGroupForm } from "./GroupSections";

afterEach(cleanup);

function openForm() {
  const created: [string, readonly string[]][] = [];
  // The form only creates.
  const api = {
    store: groupMessages.store,
    createGroup: (name: string, members: readonly string[]) => {
      created.push([name, members]);
      return Promise.resolve({ id: "g", name, members: [ME, ...members] });
    },
  } as unknown as GroupMessagesApi;
  const peers = [ME, BOB, CAROL].map((peerId, i) => ({ peerId, fingerprint: "", displayName: ["me", "bob", "carol"][i]! }));
  render(
    <GroupsProvider api={api}>
      <NewGroupForm peers={peers} localPeerId={ME} />
    </GroupsProvider>,
  );
  fireEvent.click(screen.getByRole("button", { name: "+ new group" }));
  return created;
}

describe("NewGroupForm", () => {
  it("offers the other online peers and creates only with a name and at least one ticked, then resets", () => {
    const created = openForm();
    expect(screen.getAllByRole("checkbox").map((box) => box.parentElement!.textContent)).toEqual(["bob", "carol"]);
    const create = screen.getByRole("button", { name: "create" });
    fireEvent.change(screen.getByPlaceholderText("Group name..."), { target: { value: "   " } });
    fireEvent.click(screen.getByLabelText("carol"));
    fireEvent.click(create);
    fireEvent.change(screen.getByPlaceholderText("Group name..."), { target: { value: " lunch " } });
    fireEvent.click(screen.getByLabelText("carol"));
    fireEvent.click(create);
    expect(created).toEqual([]);

    fireEvent.click(screen.getByLabelText("carol"));
    fireEvent.click(create);
    expect(created).toEqual([["lunch", [CAROL]]]);
    expect(screen.queryByPlaceholderText("Group name...")).toBeNull();
  });
});
