import { invoke } from "../../bridge/invoke";

export function encryptGroupText(keyHex: string, plaintext: string): Promise<string> {
  return invoke<string>("encrypt_group_message", { keyHex, plaintext });
}

export function decryptGroupText(keyHex: string, ciphertextHex: string): Promise<string> {
  return invoke<string>("decrypt_group_message", { keyHex, ciphertextHex });
}

export function generateGroupKey(): Promise<string> {
  return invoke<string>("generate_group_key");
}
