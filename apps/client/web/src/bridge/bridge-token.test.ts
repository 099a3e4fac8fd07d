// @vitest-environment jsdom
import { beforeEach, describe, expect, it } from "vitest";
import { takeBridgeToken } from "./bridge-token";

const take = () => takeBridgeToken(window.location, window.sessionStorage, window.history);

describe("takeBridgeToken", () => {
  beforeEach(() => {
    window.sessionStorage.clear();
    window.history.replaceState(null, "", "/");
  });

  it("moves the token from the fragment into session storage and out of the address", () => {
    window.history.replaceState(null, "", "/setup?x=1#token=ab12");
    expect(take()).toBe("ab12");
    expect(window.location.href).toBe(`${window.location.origin}/setup?x=1`);
    // A reload finds it in the tab's storage.
    expect(take()).toBe("ab12");
  });

  it("leaves other fragments alone and has no token without a launch", () => {
    window.history.replaceState(null, "", "/#section");
    expect(take()).toBeNull();
    expect(window.location.hash).toBe("#section");
  });
});
