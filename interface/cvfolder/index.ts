export { CvFolderScreen } from "./CvFolderScreen";
