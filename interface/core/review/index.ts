// Reviewing a list of applications from the keyboard: the hook a screen
// calls, and the bar that shows its keys and what the last one did.
export { ReviewKeysBar } from "./ReviewKeysBar";
export {
  useReviewKeys,
  type KeyDecision,
  type ReviewKeys,
  type ReviewKeysOptions,
} from "./useReviewKeys";
